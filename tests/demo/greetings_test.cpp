/*
 * Pins down what the greeting and night-sky functions return for given ticks, bars and text sizes,
 * with no window or device involved. Most tests walk a table whose rows sit on both sides of a
 * boundary, so a limit that moves by one tick fails. The expected numbers are written out by hand,
 * so a change to the timing in the demo code needs the matching rows changed here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "demo/greetings.h"
#include "demo/night_sky.h"

namespace {

TEST(GreetingsTest, TitleFadesInHoldsAndFadesOut) {
  struct Case {
    int k;
    bool drawn;
    uint32_t color;
  };
  // The top byte is the alpha. It rises as k + 1255, so -1128 gives 127 (0x7F), and falls as 255 -
  // (k - 4900), so 5154 gives 1. The ends differ: -1255 is drawn at alpha 0, while 5155 is not
  // drawn.
  const Case cases[] = {
      {-1256, false, 0},         {-1255, true, 0x000000FFu}, {-1128, true, 0x7F0000FFu},
      {-1000, true, 0xFF0000FFu}, {-999, true, 0xFF0000FFu},  {4899, true, 0xFF0000FFu},
      {4900, true, 0xFF0000FFu}, {4901, true, 0xFE0000FFu},  {5154, true, 0x010000FFu},
      {5155, false, 0},
  };
  for (const Case& c : cases) {
    // Starts as a value no row expects, so returning true without writing a colour fails.
    uint32_t color = 0xDEADBEEFu;
    EXPECT_EQ(TitleColor(c.k, color), c.drawn) << c.k;
    if (c.drawn) {
      EXPECT_EQ(color, c.color) << c.k;
    }
  }
}

TEST(GreetingsTest, NamesSwitchEverySixHundredTicksWithAFreshEcho) {
  struct Case {
    int k;
    bool shown;
    int name, age;
    double offset;
    uint32_t echo;
  };
  // The name is k / 600 and the age the remainder. The echo moves age / 20 and its alpha is (600 -
  // age) x 160 / 600: at k = 900 the age is 300, giving 15.0 and 80 (0x50).
  const Case cases[] = {
      {-1, false, 0, 0, 0, 0},
      {0, true, 0, 0, 0.0, 0xA00000FFu},
      {599, true, 0, 599, 29.95, 0x000000FFu},  // (600 - 599) x 160 / 600 rounds down to 0
      {600, true, 1, 0, 0.0, 0xA00000FFu},
      {900, true, 1, 300, 15.0, 0x500000FFu},
      {4799, true, 7, 599, 29.95, 0x000000FFu},
      {4800, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GreetingFrame f;
    ASSERT_EQ(GreetingAt(c.k, f), c.shown) << c.k;
    if (!c.shown) continue;
    EXPECT_EQ(f.name, c.name) << c.k;
    EXPECT_EQ(f.age, c.age) << c.k;
    EXPECT_NEAR(f.echoOffset, c.offset, 1e-9) << c.k;
    EXPECT_EQ(f.echoColor, c.echo) << c.k;
  }
  EXPECT_EQ(GreetingName(1), L"velko");
  EXPECT_EQ(GreetingName(7), L"lcurve");
}

TEST(GreetingsTest, NamesAreCentredOnTheWindowWidth) {
  struct Case {
    TextRect r;
    int width;
    int x, y;
  };
  // The expected y is the rectangle's second number plus 270, whatever its height.
  const Case cases[] = {
      {{0, 7, 100, 40}, 640, 270, 277},
      {{0, 7, 101, 40}, 640, 269, 277},   // (640 - 101) / 2 drops the half
      {{0, 99999, 0, 0}, 640, 320, 100269},
      {{0, 5, 701, 40}, 640, -30, 275},   // wider than the window: truncated toward zero
  };
  for (const Case& c : cases) {
    const TextPlace p = CentredName(c.r, c.width);
    EXPECT_EQ(p.x, c.x) << c.r.width;
    EXPECT_EQ(p.y, c.y) << c.r.width;
  }
}

TEST(GreetingsTest, PreparedTextCoversTitleAndEveryName) {
  const std::wstring all = GreetingsText();
  // Looks up single characters, so the order of the text doesn't matter.
  for (int n = 0; n < kGreetingCount; ++n)
    for (wchar_t ch : GreetingName(n)) EXPECT_NE(all.find(ch), std::wstring::npos);
  for (wchar_t ch : GreetingsTitle()) EXPECT_NE(all.find(ch), std::wstring::npos);
}

TEST(NightSkyTest, StarsFadeInBetweenTicks17700And19700) {
  const struct {
    int tick;
    double alpha;
  } cases[] = {{17000, 0}, {17700, 0}, {18200, 0.25}, {18700, 0.5}, {19700, 1}, {24000, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(StarFadeIn(c.tick), c.alpha) << c.tick;
}

TEST(NightSkyTest, ShootingStarsPerBar) {
  const double r = 22000 * 0.0002;
  Vec3 rot[kMaxShootingStars];
  const struct {
    int bar;
    size_t count;
  } counts[] = {{17, 0}, {20, 0}, {21, 2}, {22, 3}, {23, 3}, {24, 2}, {25, 0}};
  for (const auto& c : counts) EXPECT_EQ(ShootingStars(c.bar, r, rot), c.count) << c.bar;
  // The loop above reused rot for every bar, so bar 21 is laid out again before its angles are
  // read.
  ShootingStars(21, r, rot);
  EXPECT_DOUBLE_EQ(rot[1].x, 3.3);
  EXPECT_DOUBLE_EQ(rot[1].y, -28 * r - 0.3);
  EXPECT_DOUBLE_EQ(rot[1].z, 0.2);
  ShootingStars(24, r, rot);
  EXPECT_DOUBLE_EQ(rot[1].y, 0.8 - 18 * r);
  EXPECT_DOUBLE_EQ(rot[1].z, -0.2);
}

TEST(NightSkyTest, SkyTurnsAboutItsAxisByTheTick) {
  const Mat4 m = NightSkyRotation(5000);  // one radian
  auto apply = [&m](const double p[3], double out[3]) {
    // Points are row vectors multiplied from the left, so row 3 of the matrix would hold a
    // translation.
    for (int j = 0; j < 3; ++j) out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j];
  };
  const double axis[3] = {0, 0.6, 0.8}, x[3] = {1, 0, 0};
  double a[3], b[3];
  apply(axis, a);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], axis[i], 1e-12);
  apply(x, b);  // x is perpendicular to the axis: it turns by exactly one radian
  // The cosine is the same for either direction of turn, so this doesn't fix the sense of
  // rotation.
  EXPECT_NEAR(b[0], std::cos(1.0), 1e-12);
  EXPECT_NEAR(b[0] * b[0] + b[1] * b[1] + b[2] * b[2], 1.0, 1e-12);
  EXPECT_EQ(m.m[3][3], 1.0);
  EXPECT_EQ(m.m[3][0], 0.0);
}

}  // namespace
