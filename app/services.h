#pragma once
// The one place that knows the concrete service classes: the engine's constructor and the
// services the system start-up chooses between are made in app/services.cpp, and everyone
// else sees interfaces only.
#include <memory>
#include <optional>

#include "platform/gpu_gl_device.h"

class ISound;
class IGraphics;

// Switches for tests and for chasing faults, set in the environment. ReadTestSwitches is the
// one place that reads them: at start-up, by the entry point (which main function runs) and
// when the engine is built (handed to the services they concern).
struct TestSwitches {
  // PLUME_SOUND_FORCE_FALLBACK=1: the first sound service refuses to start.
  bool soundForceFallback = false;
  // PLUME_GPU_LOSE_AT_PRESENT=N (N > 0): the device reports itself lost at the N-th present.
  long gpuLoseAtPresent = 0;
  // PLUME_GPU_LOSE_EVERY=N (N > 0): every N-th present reports the device lost.
  long gpuLoseEvery = 0;
  // PLUME_EMPTY_FRAMES=1: the program runs a frame loop that draws nothing but the clear
  // colour instead of the demo (the engine's own program tests).
  bool emptyFrames = false;
  // PLUME_ANTIALIASING=none|multisample4|supersample2x2: the anti-aliasing of stills and
  // captures instead of their own choice, to compare the methods' edges and cost.
  std::optional<gpu::OwnAntialiasing> antialiasing;
  // PLUME_REFUSE_MESH_WRITE=N (N > 0): the mesh service refuses the N-th vertex upload, as it
  // refuses vertices that do not fill their mesh.
  long refuseMeshWrite = 0;
};
constexpr const char* kSoundForceFallbackVariable = "PLUME_SOUND_FORCE_FALLBACK";
constexpr const char* kGpuLoseAtPresentVariable = "PLUME_GPU_LOSE_AT_PRESENT";
constexpr const char* kGpuLoseEveryVariable = "PLUME_GPU_LOSE_EVERY";
constexpr const char* kEmptyFramesVariable = "PLUME_EMPTY_FRAMES";
constexpr const char* kAntialiasingVariable = "PLUME_ANTIALIASING";
constexpr const char* kRefuseMeshWriteVariable = "PLUME_REFUSE_MESH_WRITE";

TestSwitches ReadTestSwitches();

// The two sound services, in the order the start-up tries them.
// XAudio2Offline is the first service on the offline device (a virtual clock), for runs that
// make files.
enum class SoundService { XAudio2, DirectSound, XAudio2Offline };

std::unique_ptr<ISound> MakeSoundService(SoundService which, const TestSwitches& switches);
std::unique_ptr<IGraphics> MakeGraphicsService(const TestSwitches& switches);
