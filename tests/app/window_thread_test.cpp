// The window thread's event pass and the pointer the main window reads, on a real X display:
// a queue full of motion must not hold back Escape, and the cursor and the left button come
// from the pointer as it is now, also when no event reached the window.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine_fixture.h"
#include "platform/keyboard.h"
#include "platform/window.h"
#include "support/display_turn.h"
#include "x_pointer_control.h"

namespace {

class WindowThread : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    static const bool video = std::getenv("DISPLAY") && platform::InitVideo();
    if (!video) GTEST_SKIP() << "needs an X display";
    m_turn = std::make_unique<test_support::DisplayTurn>();  // the pointer is moved here
    ASSERT_TRUE(x_pointer::Open());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    x_pointer::Close();
    EngineFixture::TearDown();
    m_turn.reset();
  }
  std::unique_ptr<test_support::DisplayTurn> m_turn;

  // A main window whose client area is 320 x 240 at (200, 150) on the screen.
  platform::Window& OpenMainWindow() {
    platform::WindowDesc desc;
    desc.title = L"window thread test";
    desc.x = 200;
    desc.y = 150;
    desc.width = 320;
    desc.height = 240;
    desc.visible = true;
    desc.opengl = false;
    System().SetMainWindowForTest(platform::Window::Create(desc));
    platform::Window* w = System().GetMainWindow();
    EXPECT_NE(w, nullptr);
    return *w;
  }
  void MovePointer(int x, int y) { x_pointer::Move(x, y); }
  void LeftButton(bool down) { x_pointer::LeftButton(down); }
  const WindowState& State() { return *System().GetWindowState(); }
};

SDL_Event Motion(int i) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = i % 300;
  e.motion.y = i % 200;
  e.motion.xrel = 1;
  return e;
}

SDL_Event Key(Uint32 type, SDL_Scancode code) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = code;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

}  // namespace

// Two seconds of 1000 Hz motion queued ahead of Escape: one pass of the window thread gets
// to the key, instead of one event per 1 ms pass, which would close the window seconds late.
TEST_F(WindowThread, OnePassReachesEscapeBehindAFloodOfMotion) {
  for (int i = 0; i < 2000; ++i) {
    SDL_Event e = Motion(i);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  SDL_Event down = Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
  SDL_Event up = Key(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
  ASSERT_EQ(SDL_PushEvent(&down), 1);
  ASSERT_EQ(SDL_PushEvent(&up), 1);
  EXPECT_EQ(g_closeRequests.load(), 0);
  EXPECT_TRUE(PumpWindowEvents());
  EXPECT_EQ(g_closeRequests.load(), 1);
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

// The pass stops at the queue's end marker and leaves what follows it queued.
TEST_F(WindowThread, OnePassStopsAtTheEndMarker) {
  SDL_Event e = Motion(0);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  platform::PostQuit();
  SDL_Event down = Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
  ASSERT_EQ(SDL_PushEvent(&down), 1);
  EXPECT_FALSE(PumpWindowEvents());
  EXPECT_EQ(g_closeRequests.load(), 0);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::SetKeyDown(platform::VK_ESCAPE, false);
}

// No event is pumped between the pointer moves: what the window state says comes from where
// the pointer is, not from the last event the window received.
TEST_F(WindowThread, CursorFlagsFollowThePointerWithoutEvents) {
  platform::Window& w = OpenMainWindow();
  const platform::Rect client = w.GetClientRect();
  struct Case {
    int x, y;
    bool overWindow, overClient;
  } cases[] = {
      {client.left + 50, client.top + 60, true, true},
      {5, 5, false, false},
      {client.left + 319, client.top + 239, true, true},
      {client.left, client.top + 10, true, false},  // the client's left edge counts as outside
      {client.right + 200, client.bottom + 100, false, false},
  };
  for (const Case& c : cases) {
    MovePointer(c.x, c.y);
    System().RefreshWindowState();
    EXPECT_EQ(State().cursorOverWindow != 0, c.overWindow) << c.x << "," << c.y;
    EXPECT_EQ(State().cursorOverClient != 0, c.overClient) << c.x << "," << c.y;
  }
}

// A border drag belongs to the window manager: the window sees no button press, only sizes.
// The new size is adopted once, after the button is let go.
TEST_F(WindowThread, ResizeWaitsForTheLeftButtonHeldOutsideTheWindow) {
  OpenMainWindow();
  MovePointer(1, 1);  // the press goes to the root window, as a frame drag's would
  LeftButton(true);
  System().NotifyResize();
  System().RefreshWindowState();
  EXPECT_EQ(State().resizePending.load(), 1);
  System().NotifyResize();  // another intermediate size
  System().RefreshWindowState();
  EXPECT_EQ(State().resizePending.load(), 1);
  LeftButton(false);
  System().RefreshWindowState();
  EXPECT_EQ(State().resizePending.load(), 0);
}

// The window thread decides from the client size whether the pointer is inside (to hide the
// cursor there) while the main thread changes that size. Here the test's thread is the window
// thread, as in the program, and a second thread plays the main thread. Built with
// ThreadSanitizer (PLUME_SANITIZE_THREAD) this shows the size is read without a data race;
// in every build it checks that the window thread's decision follows the size set last.
TEST_F(WindowThread, ClientSizeChangesWhileTheWindowThreadHandlesMotion) {
  platform::Window& w = OpenMainWindow();
  auto motionAt = [&](int x, int y) {
    SDL_Event e = Motion(0);
    e.motion.windowID = static_cast<Uint32>(w.Id());
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  };
  auto cursorShownAfterMotionAt = [&](int x, int y) {
    motionAt(x, y);
    EXPECT_TRUE(PumpWindowEvents());
    EXPECT_TRUE(PumpWindowEvents());  // runs the cursor change the motion posted
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
  };

  std::atomic<bool> done{false};
  std::thread mainThread([&] {
    for (int i = 0; i < 300; ++i) {
      if (i % 2) System().SetClientSize(100, 80);
      else System().SetClientSize(320, 240);
    }
    done = true;
  });
  while (!done.load()) {
    motionAt(200, 150);
    PumpWindowEvents();
  }
  mainThread.join();

  // (200, 150) is inside 320 x 240 and outside 100 x 80.
  System().SetClientSize(320, 240);
  EXPECT_FALSE(cursorShownAfterMotionAt(200, 150));
  System().SetClientSize(100, 80);
  EXPECT_TRUE(cursorShownAfterMotionAt(200, 150));
}
