#include "app/engine.h"

// Until the demo's scenes exist, the main function runs an empty frame loop that ends when
// the window is closed or Escape is pressed.
int DemoMain() {
  ISystem& system = *GetEngine().m_system;
  while (system.Update()) {
  }
  return 0;
}
