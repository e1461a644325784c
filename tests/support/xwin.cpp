// Drives a program's window from outside, as a user and the window manager would:
//   xwin wait TITLE SECONDS   prints "x y width height" of the window once it is mapped
//   xwin id TITLE SECONDS     prints the window's id (decimal) once it is mapped
//   xwin close TITLE          asks the window to close (the window manager's close message)
//   xwin key TITLE KEYSYM     focuses the window and types the key through the X test extension
//   xwin resize TITLE W H     resizes the window's client area, as a user dragging its border
//   xwin escape-in-motion TITLE SECONDS
//                             moves the pointer over the window 1000 times a second for that
//                             long, then types Escape while the motion goes on, and prints the
//                             milliseconds from the key to the window's disappearance, then
//                             the wall-clock time of the key (microseconds since 1970), so
//                             that a log timed by the same clock can be set against it
// Exit code 0 on success, 1 when the window was not found, 2 on bad usage, 3 without a display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "x_window.h"

namespace {

Window FindMapped(Display* d, const std::string& title, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    Window w = test_support::FindWindowByTitle(d, DefaultRootWindow(d), title);
    XWindowAttributes a;
    if (w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string cmd = argv[1], title = argv[2];
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  // A window that goes away while we look at it is not found, rather than a fatal X error.
  XSetErrorHandler(test_support::IgnoreVanishedWindows);
  double wait = (cmd == "wait" || cmd == "id") && argc > 3 ? std::atof(argv[3]) : 10.0;
  Window w = FindMapped(d, title, wait);
  if (!w) return 1;
  if (cmd == "wait") {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    std::printf("%d %d %d %d\n", x, y, a.width, a.height);
  } else if (cmd == "id") {
    std::printf("%lu\n", static_cast<unsigned long>(w));
  } else if (cmd == "close") {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
  } else if (cmd == "key" && argc > 3) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[3]));
    if (!code) return 2;
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
  } else if (cmd == "escape-in-motion" && argc > 3) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    int ox = 0, oy = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ox, &oy, &child);
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::microseconds(1000);
    auto next = Clock::now();
    long i = 0;
    auto move = [&] {
      XTestFakeMotionEvent(d, -1, ox + 10 + static_cast<int>(i % (a.width - 20)),
                           oy + 10 + static_cast<int>((i / 7) % (a.height - 20)), 0);
      XFlush(d);
      ++i;
      next += step;
      std::this_thread::sleep_until(next);
    };
    const auto floodEnd = Clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
    while (Clock::now() < floodEnd) move();
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym("Escape"));
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
    const auto pressed = Clock::now();
    const long long pressedWall = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The window is gone when asking about it fails; the motion goes on until then.
    for (;;) {
      move();
      if (i % 5 == 0) {
        XWindowAttributes now;
        XSync(d, False);
        if (!XGetWindowAttributes(d, w, &now) || now.map_state != IsViewable) break;
      }
      if (Clock::now() - pressed > std::chrono::seconds(30)) return 1;
    }
    std::printf("%.1f %lld\n", std::chrono::duration<double, std::milli>(Clock::now() - pressed).count(),
                pressedWall);
  } else if (cmd == "resize" && argc > 4) {
    XResizeWindow(d, w, static_cast<unsigned>(std::atoi(argv[3])),
                  static_cast<unsigned>(std::atoi(argv[4])));
  } else {
    return 2;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
