// The capture's progress display, driven by a clock the test moves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "demo/capture_progress.h"

namespace {

struct Recorder {
  double now = 100.0;
  std::vector<std::string> writes;
  CaptureProgress Make(int64_t total, bool terminal) {
    return CaptureProgress(
        total, terminal, [this](const std::string& s) { writes.push_back(s); },
        [this] { return now; });
  }
};

TEST(CaptureProgress, TerminalRedrawsOneLineInPlaceAFewTimesASecond) {
  Recorder r;
  CaptureProgress p = r.Make(100, true);
  for (int i = 1; i <= 50; ++i) {
    r.now += 0.1;  // 10 frames per second
    p.Frame(i);
  }
  // 5 s at one redraw per quarter second or a little less (the first frame shows at once).
  EXPECT_GE(r.writes.size(), 15u);
  EXPECT_LE(r.writes.size(), 21u);
  for (const std::string& w : r.writes) {
    EXPECT_EQ(w.front(), '\r');
    EXPECT_EQ(w.find('\n'), std::string::npos);
  }
  p.Finish(50, "capture stopped: out.mp4");
  // The bar is drawn once more for the last frame and its line ended.
  ASSERT_GE(r.writes.size(), 2u);
  const std::string& bar = r.writes[r.writes.size() - 2];
  EXPECT_EQ(bar.back(), '\n');
  EXPECT_NE(bar.find("[############------------]  50%"), std::string::npos) << bar;
  EXPECT_NE(bar.find("50/100 frames"), std::string::npos) << bar;
  EXPECT_NE(bar.find("10.00 fps"), std::string::npos) << bar;
  EXPECT_NE(bar.find("0:05 left"), std::string::npos) << bar;
  EXPECT_EQ(r.writes.back(), "capture stopped: out.mp4 (50 frames in 0:05, 10.00 fps)\n");
}

TEST(CaptureProgress, PlainLinesEveryFewSecondsAndAlwaysTheLastFrame) {
  Recorder r;
  CaptureProgress p = r.Make(60, false);
  for (int i = 1; i <= 60; ++i) {
    r.now += 0.5;  // 2 frames per second: 30 s in all
    p.Frame(i);
  }
  // At 0.5 s, then every 5 s, and the last frame.
  ASSERT_GE(r.writes.size(), 6u);
  ASSERT_LE(r.writes.size(), 8u);
  for (const std::string& w : r.writes) {
    EXPECT_EQ(w.find('\r'), std::string::npos);
    EXPECT_EQ(w.back(), '\n');
  }
  EXPECT_EQ(r.writes.back(), "capture: 60/60 frames (100%), 2.00 fps, 0:00 left\n");
}

TEST(CaptureProgress, RateFollowsTheLastSecondsAndTimeLeftFollowsTheRate) {
  Recorder r;
  CaptureProgress p = r.Make(1000, false);
  EXPECT_EQ(p.Rate(), 0);
  EXPECT_NE(p.Line(0, p.Rate()).find("--:-- left"), std::string::npos);
  int done = 0;
  for (int i = 0; i < 100; ++i) {  // a light scene at 20 fps for 5 s
    r.now += 0.05;
    p.Frame(++done);
  }
  for (int i = 0; i < 30; ++i) {  // then a heavy one at 2 fps for 15 s
    r.now += 0.5;
    p.Frame(++done);
  }
  EXPECT_NEAR(p.Rate(), 2.0, 0.01);
  // 870 frames left at 2 fps: 7 min 15 s.
  EXPECT_NE(p.Line(done, p.Rate()).find("7:15 left"), std::string::npos) << p.Line(done, p.Rate());
}

TEST(CaptureProgress, Durations) {
  EXPECT_EQ(CaptureProgress::FormatDuration(0), "0:00");
  EXPECT_EQ(CaptureProgress::FormatDuration(59.6), "1:00");
  EXPECT_EQ(CaptureProgress::FormatDuration(3723), "1:02:03");
  EXPECT_EQ(CaptureProgress::FormatDuration(-1), "--:--");
  EXPECT_EQ(CaptureProgress::FormatDuration(NAN), "--:--");
}

}  // namespace
