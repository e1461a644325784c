#pragma once
// Finding a window by its title on the X display, for the window tool and for tests that
// read a program's window.
//
// Windows of other programs are created and destroyed while the tree is walked; asking about
// one that has just gone raises an X error, and Xlib's default handler ends the process.
// Such errors are therefore ignored while searching: a window that vanished is simply not a
// match.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>

namespace test_support {

// An X error handler that lets requests about destroyed windows fail quietly and reports
// any other error without ending the process.
inline int IgnoreVanishedWindows(Display*, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch)
    return 0;
  char text[128];
  XGetErrorText(e->display, e->error_code, text, sizeof text);
  std::fprintf(stderr, "X error %s\n", text);
  return 0;
}

// The first window under `w` (depth first, `w` included) whose name is `title`; 0 if none.
inline Window FindWindowByTitle(Display* d, Window w, const std::string& title) {
  XErrorHandler previous = XSetErrorHandler(IgnoreVanishedWindows);
  Window found = 0;
  XTextProperty prop;
  if (XGetWMName(d, w, &prop) && prop.value) {
    if (title == reinterpret_cast<const char*>(prop.value)) found = w;
    XFree(prop.value);
  }
  // GTK writes WM_NAME in compound text when the title is not Latin-1 (a Japanese dialog
  // title); its UTF-8 form is in _NET_WM_NAME.
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* name = nullptr;
  if (!found &&
      XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &name) == Success &&
      name) {
    if (title == reinterpret_cast<const char*>(name)) found = w;
  }
  if (name) XFree(name);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!found && XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = FindWindowByTitle(d, children[i], title);
  }
  if (children) XFree(children);
  XSync(d, False);  // errors of the requests above arrive while errors are still ignored
  XSetErrorHandler(previous);
  return found;
}

}  // namespace test_support
