// Moves the pointer and presses its left button on the X display through the test extension,
// kept apart from the engine's headers, which Xlib's macros would clash with.
#include "x_pointer_control.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace x_pointer {

namespace {
Display* g_display = nullptr;
}

bool Open() {
  if (!g_display) g_display = XOpenDisplay(nullptr);
  return g_display != nullptr;
}

void Close() {
  if (!g_display) return;
  LeftButton(false);
  XCloseDisplay(g_display);
  g_display = nullptr;
}

void Move(int x, int y) {
  XWarpPointer(g_display, None, DefaultRootWindow(g_display), 0, 0, 0, 0, x, y);
  XSync(g_display, False);
}

void LeftButton(bool down) {
  XTestFakeButtonEvent(g_display, 1, down ? True : False, 0);
  XSync(g_display, False);
}

}  // namespace x_pointer
