/*
 * Keeps one process-wide atomic flag that starts false and can only be switched on.
 */
#include "devices/camera_library.h"

#include <atomic>

namespace {
std::atomic<bool> g_optimizations{false};
}  // namespace

void EnableCameraLibraryOptimizations() { g_optimizations = true; }

bool CameraLibraryOptimizationsEnabled() { return g_optimizations; }
