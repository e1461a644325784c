#pragma once
// Turns at the test display. The keyboard, the focus and the clipboard are one per display:
// a test that types into a dialog, sends keys to the program's window or owns the clipboard
// would lose them to a test running side by side (a window that maps takes the keyboard). Such
// tests take turns, through a lock file per display held for the object's life.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_support {

class DisplayTurn {
 public:
  DisplayTurn() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;  // no display: nobody's keyboard to take
    std::string name = display;
    for (char& ch : name)
      if (ch == ':' || ch == '/' || ch == '.') ch = '_';
    m_fd = open(("/tmp/plume-display-turn" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                0666);
    if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~DisplayTurn() {
    if (m_fd >= 0) close(m_fd);
  }
  DisplayTurn(const DisplayTurn&) = delete;
  DisplayTurn& operator=(const DisplayTurn&) = delete;
  // Whether the turn was taken (false without a display, or when the lock file cannot be made).
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace test_support
