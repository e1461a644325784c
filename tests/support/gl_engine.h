#pragma once
// Tests and benchmarks that run the graphics services on the real GL device in one thread:
// a window to draw into, a notifier that serves a reset request at once, and GlEngine, the
// engine in its slot with the graphics service started on such a window.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/engine.h"
#include "graphics/graphics_d3d9.h"
#include "platform/window.h"
#include "log_capture.h"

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

// The engine in its slot with the real graphics service (which starts the texture, shader,
// sprite, mesh and primitive services) on a GL window, all on this thread: the device-reset
// request is served at once, the lost-device loop does not sleep, and the log is kept quiet.
// No system start-up runs, so the window record the system keeps holds the client size by
// hand. Ok() is false without a display or when the device does not start. When the staged
// shaders are not found from the working directory, it moves to PLUME_RUN_DIR first.
class GlEngine {
 public:
  // Opens a window of its own of that client size, or draws into `window` when one is given
  // (a test suite that shares one window between its tests).
  GlEngine(int width, int height, platform::Window* window = nullptr) {
    if (!std::filesystem::exists("engine/shaders/d3d9"))
      if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
    if (!window) {
      m_ownWindow.reset(OpenTestWindow(L"", width, height));
      window = m_ownWindow.get();
    }
    if (!window) return;
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    auto notifier = std::make_unique<ImmediateNotifier>();
    m_notifier = notifier.get();
    m_slot->m_notifier = std::move(notifier);
    auto graphics = std::make_unique<CGraphicsD3D9>();
    m_graphics = graphics.get();
    m_slot->m_graphics = std::move(graphics);
    m_graphics->SetSleepForTest([](int) {});
    m_ok = m_graphics->Init(window, width, height, 0, true, true);
    auto* state = const_cast<WindowState*>(m_slot->m_system->GetWindowState());
    state->clientWidth = width;
    state->clientHeight = height;
  }
  ~GlEngine() {
    m_slot.reset();  // services first, then the device, as at shutdown
    g_engine = nullptr;
    m_ownWindow.reset();
  }
  GlEngine(const GlEngine&) = delete;
  GlEngine& operator=(const GlEngine&) = delete;

  bool Ok() const { return m_ok; }
  Engine& Slot() { return *m_slot; }
  CGraphicsD3D9& Graphics() { return *m_graphics; }
  ImmediateNotifier& Notifier() { return *m_notifier; }

 private:
  QuietLog m_quiet;
  std::unique_ptr<platform::Window> m_ownWindow;
  std::unique_ptr<Engine> m_slot;
  CGraphicsD3D9* m_graphics = nullptr;
  ImmediateNotifier* m_notifier = nullptr;
  bool m_ok = false;
};

}  // namespace test_support
