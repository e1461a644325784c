// The pen through the input service: orientation from a tablet's tilt, and the service on the
// test display, which has no tablet (its only pointers are the core and XTEST ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/display_turn.h"
#include "support/log_capture.h"
#include "devices/input.h"
#include "platform/pen_tablet.h"
#include "platform/window.h"

namespace {

TEST(PenOrientation, AltitudeAndAzimuthFromTilt) {
  struct Case {
    double tiltX, tiltY;
    int altitude, azimuth;
  };
  const Case cases[] = {
      {0, 0, 900, 0},       // upright
      {45, 0, 450, 900},    // leaning right
      {-45, 0, 450, 2700},  // leaning left
      {0, 45, 450, 1800},   // toward the user
      {0, -30, 600, 0},     // away from the user
      {45, 45, 353, 1350},  // both: tan 45 = 1 on each axis, a lean of atan(sqrt 2)
  };
  for (const Case& c : cases) {
    int altitude = -1, azimuth = -1;
    platform::PenOrientationFromTilt(c.tiltX, c.tiltY, altitude, azimuth);
    EXPECT_EQ(altitude, c.altitude) << c.tiltX << ", " << c.tiltY;
    EXPECT_EQ(azimuth, c.azimuth) << c.tiltX << ", " << c.tiltY;
  }
}

struct QuietSource : InputSource {
  bool IsWindowActive() const override { return true; }
  bool IsCursorOverWindow() const override { return true; }
  void GetKeyboardState(uint8_t out[256]) const override { std::memset(out, 0, 256); }
  Point GetCursorClientPos() const override { return {}; }
};

const char* const kMissing = "[info] XInput2 が見つかりませんでした。ペンタブから筆圧や傾きを測定することができません。\n";
const char* const kLoaded =
    "[info] XInput2 をロードしました。ペンタブが接続されていれば、筆圧や傾きを測定することができます。\n";

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

void ExpectNoPen(const CInput& input) {
  EXPECT_EQ(input.GetPenPressure(), 0);
  EXPECT_EQ(input.GetPenAltitude(), 0);
  EXPECT_EQ(input.GetPenAzimuth(), 0);
}

TEST(Pen, WithoutAWindowThePenIsMissingOnceAndReadsZero) {
  test_support::LogCapture log;
  QuietSource source;
  CInput input;
  input.SetSource(&source);
  input.Init(nullptr);
  input.Update();
  input.Update();
  ExpectNoPen(input);
  auto lines = log.Lines();
  EXPECT_EQ(Count(lines, kMissing), 1);
  EXPECT_EQ(Count(lines, kLoaded), 0);
}

TEST(Pen, OnTheDisplayWithoutATabletPointerMotionIsNoPenPacket) {
  if (!std::getenv("DISPLAY") || !platform::InitVideo()) GTEST_SKIP() << "no display";
  test_support::DisplayTurn turn;  // the pointer is the display's: moved here
  platform::WindowDesc desc;
  desc.title = L"Plume pen test";
  desc.opengl = false;
  desc.visible = true;
  auto window = platform::Window::Create(desc);
  ASSERT_TRUE(window);
  platform::Event event;
  while (platform::PollEvent(event)) {
  }

  auto tablet = platform::PenTablet::Open(window.get());
  ASSERT_TRUE(tablet) << "the test display has the X Input extension 2";
  EXPECT_EQ(tablet->TabletCount(), 0);
  tablet.reset();

  test_support::LogCapture log;
  QuietSource source;
  CInput input;
  input.SetSource(&source);
  input.Init(window.get());
  // The mouse moves over the window: events arrive, but from a device without pressure.
  platform::Rect r = window->GetClientRect();
  for (int i = 0; i < 3; ++i) {
    std::string move = "xdotool mousemove " + std::to_string(r.left + 10 + i * 5) + " " +
                       std::to_string(r.top + 10) + " >/dev/null 2>&1";
    if (std::system(move.c_str()) != 0) GTEST_SKIP() << "xdotool is not installed";
    while (platform::PollEvent(event)) {
    }
    input.Update();
    ExpectNoPen(input);
  }
  auto lines = log.Lines();
  EXPECT_EQ(Count(lines, kLoaded), 1);
  EXPECT_EQ(Count(lines, kMissing), 0);
}

}  // namespace
