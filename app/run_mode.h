#pragma once
// How this run of the program differs from an ordinary one, decided by the program's command
// line before the engine starts and read by the start-up. An ordinary run leaves every field
// at its default and starts exactly as the configuration says.
#include <string>

#include "platform/gpu_gl_device.h"

struct SystemConfig;

struct RunMode {
  // Sound on the offline device: time moves only when the program renders frames of it, so
  // a run that writes pictures is a virtual clock that never waits for real time.
  bool offlineSound = false;
  // Presents neither wait for the display nor keep to its rate.
  bool unpacedPresents = false;
  // Anti-aliasing the GL device adds to its own framebuffer (the software renderer is given
  // no multisampling by the engine).
  gpu::OwnAntialiasing antialiasing = gpu::OwnAntialiasing::None;
  // With no display to show windows on, SDL's offscreen video (windows in memory, GL by EGL).
  bool offscreenVideo = false;
  // The client size instead of the configured one; 0 keeps the configuration's.
  int clientWidth = 0;
  int clientHeight = 0;
  // Full screen whatever the configuration says.
  bool fullscreen = false;
};

// The process's run mode: set by main before RunApplication, read during start-up.
RunMode& ProcessRunMode();

// Why the start-up failed, in one line for the person who started the program, when the
// start-up knows (empty otherwise). The engine's log says that it failed; this says why.
std::string& StartFailureReason();

// The configuration as this run uses it: the run mode's size and full screen replace the
// file's for this run only. Full screen brings what the file's full-screen key brings: no
// resizable border and no splash window.
void ApplyRunMode(const RunMode& mode, SystemConfig& config);
