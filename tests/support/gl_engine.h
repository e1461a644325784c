#pragma once
// Pieces for tests and benchmarks that run the graphics services on the real GL device in
// one thread: a window to draw into and a notifier that serves a reset request at once.
#include <cstdlib>
#include <string>

#include "app/engine.h"
#include "platform/window.h"

namespace test_support {

// Serves the reset request at once on the posting thread, which holds the GL context.
class ImmediateNotifier : public INotifier {
 public:
  bool Init() override { return true; }
  void Post(int code) override {
    if (code == kRequestDeviceReset) resetOk = GetEngine().m_graphics->Reset();
  }
  int Peek() override { return 0; }
  void Done() override {}
  bool IsDone() override { return true; }
  bool resetOk = false;
};

// A hidden GL window of that client size; null without a display.
inline platform::Window* OpenTestWindow(const std::wstring& title, int width, int height) {
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) return nullptr;
  platform::WindowDesc desc;
  desc.title = title;
  desc.width = width;
  desc.height = height;
  return platform::Window::Create(desc).release();
}

}  // namespace test_support
