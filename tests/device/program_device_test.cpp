// The real program under the test's X display: what its window shows, a resize by the user
// and an injected lost device, read from outside (the window's pixels) and from its log.
#include <gtest/gtest.h>

#include "app/services.h"
#include "support/program.h"
#include "support/x_window.h"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace {

using test_support::Env;
using test_support::Program;

int Tool(const std::string& args) {
  int status = 0;
  test_support::Xwin(args, &status);
  return status;
}

// The window's pixels as 0xRRGGBB values, row by row; empty when it cannot be read.
struct WindowShot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

WindowShot Grab(const std::string& title) {
  WindowShot shot;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return shot;
  Window w = test_support::FindWindowByTitle(d, DefaultRootWindow(d), title);
  XWindowAttributes attrs;
  if (w && XGetWindowAttributes(d, w, &attrs)) {
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image) {
      shot.width = attrs.width;
      shot.height = attrs.height;
      for (int y = 0; y < attrs.height; ++y)
        for (int x = 0; x < attrs.width; ++x)
          shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return shot;
}

// Grabs until every pixel is the colour (frames arrive at their own pace).
bool WindowShows(const std::string& title, uint32_t rgb, int w, int h, int seconds, WindowShot* last) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    *last = Grab(title);
    bool all = last->width == w && last->height == h && !last->pixels.empty();
    for (uint32_t p : last->pixels) all = all && p == rgb;
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class ProgramDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("DISPLAY").empty()) GTEST_SKIP() << "needs an X display";
  }
};

constexpr uint32_t kBackground = 0x112233;
// The program without the demo: an empty frame loop that shows the clear colour.
const std::pair<std::string, std::string> kEmptyFrames{kEmptyFramesVariable, "1"};

}  // namespace

TEST_F(ProgramDevice, WindowShowsTheBackgroundAndAResizeResetsOnce) {
  const std::string title = "Device Program";
  Program p({"[Window]\nsTitle=" + title + "\nuWidth=320\nuHeight=200\n", {}, {kEmptyFrames}});
  ASSERT_EQ(Tool("wait '" + title + "' 30"), 0);
  WindowShot shot;
  EXPECT_TRUE(WindowShows(title, kBackground, 320, 200, 20, &shot))
      << shot.width << "x" << shot.height << " centre "
      << (shot.pixels.empty() ? 0 : shot.At(shot.width / 2, shot.height / 2));
  ASSERT_EQ(Tool("resize '" + title + "' 400 300"), 0);
  ASSERT_TRUE(p.WaitFor("[info] Device reset overhead: ", 20));
  EXPECT_TRUE(WindowShows(title, kBackground, 400, 300, 20, &shot))
      << shot.width << "x" << shot.height;
  ASSERT_EQ(Tool("close '" + title + "'"), 0);
  EXPECT_EQ(p.Wait(30), 0);
  // One resize, one reset, after the drag: counted once the program has ended, so no later
  // frame can add one.
  EXPECT_EQ(p.Count("[info] CGraphicsD3D9::ResizeBuffer(): size(400x300)"), 1u);
  EXPECT_EQ(p.Count("[info] CGraphicsD3D9::ResizeBuffer(): "), 1u);
  EXPECT_EQ(p.Count("[info] Device reset overhead: "), 1u);
  EXPECT_EQ(p.Count("[error]"), 0u);
}

TEST_F(ProgramDevice, AnInjectedLostDeviceRunsTheResetPathAndDrawingGoesOn) {
  const std::string title = "Device Lost";
  Program p({"[Window]\nsTitle=" + title + "\nuWidth=160\nuHeight=120\n",
             {},
             {{kGpuLoseAtPresentVariable, "20"}, kEmptyFrames}});
  ASSERT_EQ(Tool("wait '" + title + "' 30"), 0);
  ASSERT_TRUE(p.WaitFor("[info] CGraphicsD3D9::EndScene(): ResetDevice() succeeded", 30));
  auto lines = p.Lines();
  auto index = [&](const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].compare(0, line.size(), line) == 0) return i;
    return lines.size();
  };
  const size_t lost = index("[info] CGraphicsD3D9::EndScene(): m_device->Present() returned D3DERR_DEVICELOST");
  const size_t overhead = index("[info] Device reset overhead: ");
  const size_t succeeded = index("[info] CGraphicsD3D9::EndScene(): ResetDevice() succeeded");
  ASSERT_LT(lost, lines.size());
  EXPECT_LT(lost, overhead);
  EXPECT_EQ(succeeded, overhead + 1);
  // The services rebuilt their device objects between the two lines.
  size_t nullTextures = 0;
  for (size_t i = lost; i < overhead; ++i)
    if (lines[i] == "[info] NULL テクスチャ (id: 0) を作成しました。") ++nullTextures;
  EXPECT_EQ(nullTextures, 1u);
  WindowShot shot;
  EXPECT_TRUE(WindowShows(title, kBackground, 160, 120, 20, &shot));
  ASSERT_EQ(Tool("close '" + title + "'"), 0);
  EXPECT_EQ(p.Wait(30), 0);
  EXPECT_EQ(p.Count("[error]"), 0u);
}
