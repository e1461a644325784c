// The pointer as the X server has it, asked on a connection of its own so that any thread may
// ask without touching the connection the window thread pumps.
#include "platform/x11_pointer.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
Display* g_display = nullptr;  // opened on first use, kept for the life of the process
bool g_opened = false;
}  // namespace

bool QueryX11Pointer(int& x, int& y, bool& leftDown) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_opened) {
    g_opened = true;
    if (std::getenv("DISPLAY")) g_display = XOpenDisplay(nullptr);
  }
  if (!g_display) return false;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  XQueryPointer(g_display, DefaultRootWindow(g_display), &root, &child, &rootX, &rootY, &winX,
                &winY, &mask);
  x = rootX;
  y = rootY;
  leftDown = (mask & Button1Mask) != 0;
  return true;
}

}  // namespace platform
