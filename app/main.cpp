#include <cstdlib>
#include <cstring>

#include "app/engine.h"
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

int main() { return RunApplication(EmptyFramesAsked() ? EmptyFrames : DemoMain); }
