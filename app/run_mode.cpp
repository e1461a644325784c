/*
 * Holds the process-wide run mode and start-failure text, and lays the run mode over a
 * configuration already read.
 */
#include "app/run_mode.h"

#include "app/system.h"

RunMode& ProcessRunMode() {
  static RunMode mode;
  return mode;
}

std::string& StartFailureReason() {
  static std::string reason;
  return reason;
}

void ApplyRunMode(const RunMode& mode, SystemConfig& config) {
  // Both sides must be positive: 1280 by 0 keeps the configured width and height.
  if (mode.clientWidth > 0 && mode.clientHeight > 0) {
    config.width = static_cast<uint32_t>(mode.clientWidth);
    config.height = static_cast<uint32_t>(mode.clientHeight);
  }
  if (mode.fullscreen) {
    config.windowed = false;
    // ReadConfig settled these two from the file's own mode, so they are cleared again here.
    config.sizeable = false;
    config.showSplash = false;
  }
}
