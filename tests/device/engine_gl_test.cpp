// The graphics service on the GL device with the engine's real graphics services and the two
// threads of the program: this thread plays the window thread (start-up, serving the device-reset request),
// a second one draws frames as the main thread does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/engine.h"
#include "graphics/graphics_d3d9.h"
#include "image/image.h"
#include "platform/gpu_gl_device.h"
#include "platform/window.h"
#include "support/log_capture.h"

namespace {

class EngineOnGl : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display";
    static bool videoUp = platform::InitVideo();
    if (!videoUp) GTEST_SKIP() << "no video";
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    platform::WindowDesc desc;
    desc.title = L"engine gl test";
    desc.width = 64;
    desc.height = 48;
    desc.style = platform::WindowStyle::Fixed;
    m_window = platform::Window::Create(desc);
    ASSERT_NE(m_window, nullptr);
    auto graphics = std::make_unique<CGraphicsD3D9>();
    m_graphics = graphics.get();
    m_slot->m_graphics = std::move(graphics);
  }
  void TearDown() override {
    if (m_drawer.joinable()) m_drawer.join();
    m_slot.reset();  // services first, then the device, as at shutdown
    g_engine = nullptr;
    m_window.reset();
  }
  // The window thread's loop: serves requests until the drawing thread is done.
  void ServeUntilDone() {
    while (!m_done.load()) {
      if (int code = m_slot->m_notifier->Peek()) {
        if (code == kRequestDeviceReset) m_resetResults.push_back(m_graphics->Reset());
        m_slot->m_notifier->Done();
      }
      platform::SleepMs(1);
    }
  }
  size_t Count(const std::string& prefix) const { return m_log.CountStartingWith(prefix); }

  std::unique_ptr<Engine> m_slot;
  std::unique_ptr<platform::Window> m_window;
  CGraphicsD3D9* m_graphics = nullptr;
  std::thread m_drawer;
  std::atomic<bool> m_done{false};
  std::vector<bool> m_resetResults;
  test_support::LogCapture m_log;
};

struct Shot {
  uint32_t width = 0, height = 0, centre = 0, corner = 0;
  bool ok = false;
};

Shot Capture(CGraphicsD3D9& g) {
  Image image;
  Shot s;
  s.ok = g.CaptureBackBuffer(&image);
  if (!s.ok || image.pixels.empty()) return s;
  s.width = image.width;
  s.height = image.height;
  s.centre = image.pixels[(image.height / 2) * image.width + image.width / 2];
  s.corner = image.pixels[image.pixels.size() - 1];
  return s;
}

}  // namespace

TEST_F(EngineOnGl, FramesResizeAndALostDeviceAcrossTwoThreads) {
  ASSERT_TRUE(m_graphics->Init(m_window.get(), 64, 48, 4, true, true));
  ASSERT_EQ(Count("[info] NULL テクスチャ (id: 0) を作成しました。"), 1u);

  Shot first, resized, afterLoss;
  bool framesOk = true;
  m_drawer = std::thread([&] {
    auto frame = [&] {
      framesOk = framesOk && m_graphics->BeginScene();
      framesOk = framesOk && m_graphics->EndScene();
    };
    m_graphics->SetBackground(0xFF445566);
    for (int i = 0; i < 3; ++i) frame();
    first = Capture(*m_graphics);
    m_graphics->ResizeBuffer(80, 60);
    for (int i = 0; i < 3; ++i) frame();
    resized = Capture(*m_graphics);
    gpu::GlSimulateDeviceLoss(m_graphics->GetDevice(), 1, 2);
    for (int i = 0; i < 3; ++i) frame();
    afterLoss = Capture(*m_graphics);
    // The drawing thread ends holding the context; it must let go of it as it goes.
    m_done = true;
  });
  ServeUntilDone();
  m_drawer.join();

  EXPECT_TRUE(framesOk);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.width, 64u);
  EXPECT_EQ(first.height, 48u);
  EXPECT_EQ(first.centre, 0xFF445566u);
  ASSERT_TRUE(resized.ok);
  EXPECT_EQ(resized.width, 80u);
  EXPECT_EQ(resized.height, 60u);
  EXPECT_EQ(resized.corner, 0xFF445566u);
  ASSERT_TRUE(afterLoss.ok);
  EXPECT_EQ(afterLoss.centre, 0xFF445566u);
  // One reset for the resize, one for the lost device, both served on this thread.
  EXPECT_EQ(m_resetResults, (std::vector<bool>{true, true}));
  EXPECT_EQ(Count("[info] CGraphicsD3D9::ResizeBuffer(): size(80x60)"), 1u);
  EXPECT_EQ(Count("[info] Device reset overhead: "), 2u);
  EXPECT_EQ(Count("[info] CGraphicsD3D9::EndScene(): ResetDevice() succeeded"), 1u);
  // The real services rebuilt their device objects each time.
  EXPECT_EQ(Count("[info] NULL テクスチャ (id: 0) を作成しました。"), 3u);
  EXPECT_EQ(Count("[error]"), 0u);
  // This thread can take the device again after the drawing thread ended.
  Shot last = Capture(*m_graphics);
  EXPECT_TRUE(last.ok);
  EXPECT_EQ(last.centre, 0xFF445566u);
}
