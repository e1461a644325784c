#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/engine.h"
#include "app/run_mode.h"
#include "app/services.h"
#include "audio/sound_xaudio2.h"
#include "demo/capture.h"
#include "demo/command_line.h"
#include "demo/demo_main.h"
#include "platform/gpu_gl_device.h"
#include "platform/heap_warmer.h"
#include "platform/huge_pages.h"

namespace {

// About what the demo's loading adds to the heap before its first frame.
constexpr size_t kLoadingHeap = size_t{240} << 20;

// The engine's own program tests (window, device, resets, shutdown) run it without the demo:
// PLUME_EMPTY_FRAMES=1 gives a frame loop that draws nothing but the clear colour and ends when
// the window is closed, as the engine's first program did.
int EmptyFrames() {
  ISystem& system = *GetEngine().m_system;
  while (system.Update()) {
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string error;
  std::optional<CommandLine> commandLine = ParseCommandLine(argc, argv, error);
  if (!commandLine) {
    std::cerr << "far-lanterns: " << error << "\n" << Usage();
    return 2;
  }
  // A run that starts the engine starts again once with huge pages for its heap (see
  // huge_pages.h), before any thread exists; asking for help or the version does not.
  if (commandLine->mode != CommandLine::Mode::Help &&
      commandLine->mode != CommandLine::Mode::Version)
    platform::RestartWithHugePageHeap(argv);
  gpu::KeepFreedMemoryForTheDriver();
  switch (commandLine->mode) {
    case CommandLine::Mode::Help: std::cout << Usage(); return 0;
    case CommandLine::Mode::Version: std::cout << VersionText() << "\n"; return 0;
    case CommandLine::Mode::Capture: {
      // The file is created and the encoders checked before the engine starts, so that a
      // missing encoder or an unwritable file costs nothing and draws nothing.
      const SystemConfig config = ReadConfig("data/config.ini");
      const int width = commandLine->width > 0 ? commandLine->width : static_cast<int>(config.width);
      const int height =
          commandLine->height > 0 ? commandLine->height : static_cast<int>(config.height);
      if (!PrepareCapture(*commandLine, width, height, CSoundXAudio2::kOfflineRate, &error)) {
        std::cerr << "far-lanterns: " << error << "\n";
        return 2;
      }
      break;
    }
    case CommandLine::Mode::Still:
    case CommandLine::Mode::Play: break;
  }
  RunMode& mode = ProcessRunMode();
  mode = RunModeFor(*commandLine);
  const TestSwitches switches = ReadTestSwitches();
  if (mode.offlineSound && switches.antialiasing) mode.antialiasing = *switches.antialiasing;
  SetDemoCommandLine(*commandLine);
  // The demo's loading faults in its heap on a core that would otherwise wait (see
  // heap_warmer.h); the warmer is done, or stopped, by the time the engine has ended.
  std::unique_ptr<platform::HeapWarmer> warmer;
  if (!switches.emptyFrames) warmer = std::make_unique<platform::HeapWarmer>(kLoadingHeap);
  const int result = RunApplication(switches.emptyFrames ? EmptyFrames : DemoMain);
  warmer.reset();
  if (!StartFailureReason().empty()) {
    std::cerr << "far-lanterns: cannot start: " << StartFailureReason() << "\n";
  }
  // A capture whose run never began leaves no empty file behind.
  if (std::unique_ptr<VideoCapture> capture = TakePreparedCapture()) capture->Discard();
  return result;
}
