// Dropped files: delivered as SDL drop events to a real window, taken by the window thread's
// pump and read on another thread, the way the main thread reads them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "devices/device_services.h"
#include "support/display_turn.h"
#include "platform/window.h"

namespace {

class DropTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(platform::InitVideo()); }

  void SetUp() override {
    m_turn = std::make_unique<test_support::DisplayTurn>();  // a visible window of its own
    platform::WindowDesc desc;
    desc.title = L"drop test";
    desc.x = 100;
    desc.y = 120;
    desc.width = 320;
    desc.height = 200;
    desc.visible = true;
    desc.opengl = false;
    desc.acceptFiles = true;
    m_window = platform::Window::Create(desc);
    ASSERT_TRUE(m_window);
    Pump(std::chrono::milliseconds(100));
    m_drop.Init(m_window.get(), true);
  }

  // What the system delivers for one drop: begin, one event per file, complete. The pointer
  // is where the files are let go.
  void Drop(const std::vector<const char*>& files, int x, int y) {
    SDL_WarpMouseInWindow(m_window->Native(), x, y);
    Push(SDL_DROPBEGIN, nullptr);
    for (const char* f : files) Push(SDL_DROPFILE, f);
    Push(SDL_DROPCOMPLETE, nullptr);
  }
  void Push(Uint32 type, const char* file) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.drop.windowID = m_window->Id();
    e.drop.file = file ? SDL_strdup(file) : nullptr;
    SDL_PushEvent(&e);
  }
  // The window thread's loop: events of the queue, drops handed to the service.
  void Pump(std::chrono::milliseconds time) {
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      platform::Event e;
      while (platform::PollEvent(e))
        if (e.type == platform::EventType::DropFiles) DeliverDrop(m_drop, e);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Runs the window thread's loop here while `reader` runs on a thread of its own.
  template <class F>
  void WhileMainThreadReads(F reader) {
    std::atomic<bool> done{false};
    std::thread main([&] {
      reader();
      done = true;
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < end) Pump(std::chrono::milliseconds(5));
    done = true;
    main.join();
  }
  // Main thread: waits until the list has n entries.
  bool WaitForFiles(size_t n) {
    for (int i = 0; i < 2000; ++i) {
      if (m_drop.GetFiles()->size() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::unique_ptr<test_support::DisplayTurn> m_turn;  // declared first: released last
  std::unique_ptr<platform::Window> m_window;
  CDragDrop m_drop;
};

}  // namespace

TEST_F(DropTest, TheMainThreadReadsTheLatestDropWithItsPoint) {
  Drop({"/tmp/a.png", "/tmp/フォルダ/b.txt", "/tmp/c d"}, 37, 21);
  std::vector<std::wstring> files;
  DropPoint point;
  WhileMainThreadReads([&] {
    if (!WaitForFiles(3)) return;
    files = *m_drop.GetFiles();
    point = *m_drop.GetDropPoint();
  });
  EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/a.png", L"/tmp/フォルダ/b.txt", L"/tmp/c d"}));
  EXPECT_EQ(point.x, 37);
  EXPECT_EQ(point.y, 21);

  // A second drop replaces the whole list and the point.
  Drop({"/tmp/only"}, 250, 150);
  WhileMainThreadReads([&] {
    if (!WaitForFiles(1)) return;
    files = *m_drop.GetFiles();
    point = *m_drop.GetDropPoint();
  });
  EXPECT_EQ(files, std::vector<std::wstring>{L"/tmp/only"});
  EXPECT_EQ(point.x, 250);
  EXPECT_EQ(point.y, 150);
}

TEST_F(DropTest, DisablingClearsTheListAndIgnoresLaterDrops) {
  Drop({"/tmp/x", "/tmp/y"}, 10, 10);
  Pump(std::chrono::milliseconds(50));
  ASSERT_EQ(m_drop.GetFiles()->size(), 2u);

  m_drop.Enable(false);
  EXPECT_FALSE(m_drop.IsEnabled());
  EXPECT_TRUE(m_drop.GetFiles()->empty());
  // Delivered anyway (queued before the switch took effect): not taken.
  Drop({"/tmp/z"}, 20, 20);
  Pump(std::chrono::milliseconds(50));
  EXPECT_TRUE(m_drop.GetFiles()->empty());

  m_drop.Enable(true);
  Pump(std::chrono::milliseconds(10));
  EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_ENABLE);
  Drop({"/tmp/w"}, 30, 40);
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(*m_drop.GetFiles(), std::vector<std::wstring>{L"/tmp/w"});
}
