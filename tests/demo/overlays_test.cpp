#include "demo/overlays.h"

#include <gtest/gtest.h>

namespace {

struct FadeCase {
  int32_t bar, barTick;
  int alpha;  // -1: no fade
};

class FadeTable : public testing::TestWithParam<FadeCase> {};

TEST_P(FadeTable, Alpha) {
  const FadeCase& c = GetParam();
  EXPECT_EQ(FadeAlpha(c.bar, c.barTick), c.alpha) << "bar " << c.bar << " tick " << c.barTick;
}

INSTANTIATE_TEST_SUITE_P(
    BarsAndTicks, FadeTable,
    testing::Values(
        // Fade-outs over the last quarter of bars 8, 24, 32 and 40, white by tick 999.
        FadeCase{8, 0, -1}, FadeCase{8, 744, -1}, FadeCase{8, 745, 1}, FadeCase{8, 999, 255},
        FadeCase{8, 1007, 255}, FadeCase{24, 745, 1}, FadeCase{32, 999, 255},
        FadeCase{40, 800, 56},
        // Fast fade-ins of the field and the sea.
        FadeCase{9, 0, 255}, FadeCase{9, 126, 3}, FadeCase{9, 127, -1}, FadeCase{25, 0, 255},
        FadeCase{25, 126, 3}, FadeCase{25, 999, -1},
        // Slow fade-ins of the two city scenes.
        FadeCase{33, 0, 255}, FadeCase{33, 254, 1}, FadeCase{33, 255, -1}, FadeCase{41, 126, 129},
        FadeCase{41, 254, 1}, FadeCase{41, 255, -1},
        // No fade from the field's day into its night, nor elsewhere.
        FadeCase{16, 999, -1}, FadeCase{17, 0, -1}, FadeCase{17, 126, -1}, FadeCase{0, 0, -1},
        FadeCase{12, 900, -1}, FadeCase{41, 744, -1}, FadeCase{42, 0, -1}));

TEST(InfoToggle, SwitchesOnlyOnTheFrameTheKeyGoesDown) {
  // (key down now, key down last frame) over frames: press, hold, hold, release, press again.
  struct Frame {
    bool down, wasDown, shownAfter;
  } frames[] = {{false, false, false}, {true, false, true}, {true, true, true},
                {true, true, true},    {false, true, true}, {false, false, true},
                {true, false, false},  {true, true, false}, {false, true, false}};
  bool shown = false;
  for (const Frame& f : frames) {
    shown = ToggledInfo(shown, f.down, f.wasDown);
    EXPECT_EQ(shown, f.shownAfter);
  }
}

TEST(InfoText, BarHasThreeDigitsAndFpsItsUnit) {
  struct {
    int32_t bar;
    const wchar_t* text;
  } bars[] = {{0, L"000"}, {7, L"007"}, {41, L"041"}, {123, L"123"}, {1234, L"1234"},
              {-5, L"-05"}};
  std::wstring out = L"left over";
  for (const auto& b : bars) {
    FormatBar(b.bar, out);
    EXPECT_EQ(out, b.text);
  }
  FormatFps(60, out);
  EXPECT_EQ(out, L"60fps");
  FormatFps(0, out);
  EXPECT_EQ(out, L"0fps");
}

TEST(InfoSquares, TwoRowsOfFour) {
  const int xs[8] = {105, 105, 130, 130, 155, 155, 180, 180};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(InfoSquare(i).x, xs[i]) << i;
    EXPECT_EQ(InfoSquare(i).y, i % 2 == 0 ? 20 : 45) << i;
  }
}

}  // namespace
