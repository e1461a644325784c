#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/engine.h"
#include "app/run_mode.h"
#include "demo/command_line.h"
#include "demo/demo_main.h"

namespace {

// The engine's own program tests (window, device, resets, shutdown) run it without the demo:
// PLUME_EMPTY_FRAMES=1 gives a frame loop that draws nothing but the clear colour and ends when
// the window is closed, as the engine's first program did.
int EmptyFrames() {
  ISystem& system = *GetEngine().m_system;
  while (system.Update()) {
  }
  return 0;
}

bool EmptyFramesAsked() {
  const char* v = std::getenv("PLUME_EMPTY_FRAMES");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string error;
  std::optional<CommandLine> commandLine = ParseCommandLine(argc, argv, error);
  if (!commandLine) {
    std::cerr << "far-lanterns: " << error << "\n" << Usage();
    return 2;
  }
  RunMode& mode = ProcessRunMode();
  switch (commandLine->mode) {
    case CommandLine::Mode::Help: std::cout << Usage(); return 0;
    case CommandLine::Mode::Version: std::cout << VersionText() << "\n"; return 0;
    case CommandLine::Mode::Capture:
      std::cerr << "far-lanterns: --capture is not available in this build yet\n";
      return 2;
    case CommandLine::Mode::Still:
      // Stills are made on a virtual clock, as fast as the frames can be drawn, with edges
      // smoothed even on the software renderer, and need no display at all.
      mode.offlineSound = true;
      mode.unpacedPresents = true;
      mode.offscreenVideo = true;
      mode.antialiasing = gpu::OwnAntialiasing::Supersample2x2;
      break;
    case CommandLine::Mode::Play: break;
  }
  mode.clientWidth = commandLine->width;
  mode.clientHeight = commandLine->height;
  SetDemoCommandLine(*commandLine);
  return RunApplication(EmptyFramesAsked() ? EmptyFrames : DemoMain);
}
