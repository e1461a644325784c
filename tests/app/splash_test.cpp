/*
 * Checks CSplash's pixel and placement arithmetic on plain numbers, and that a splash told not to
 * show accepts later calls without effect.
 */
#include <gtest/gtest.h>

#include "app/splash.h"

TEST(Splash, PremultipliesEachColourByItsAlpha) {
  struct Case {
    uint8_t in[4], out[4];
  } cases[] = {
      {{50, 100, 200, 128}, {25, 50, 100, 128}},  // (r, g, b, a) = (200, 100, 50, 128)
      {{255, 255, 255, 0}, {0, 0, 0, 0}},
      {{255, 17, 1, 255}, {255, 17, 1, 255}},
      {{255, 255, 255, 1}, {1, 1, 1, 1}},
  };
  // Each colour becomes c * a / 255 in whole numbers: at alpha 128, 200 gives 100 and 50 gives 25,
  // while alpha itself stays.
  for (const auto& c : cases) {
    uint8_t px[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    CSplash::Premultiply(px, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], c.out[i]) << "byte " << i;
  }
}

TEST(Splash, CentresAndGoesNegativeWhenLargerThanTheScreen) {
  int x, y;
  CSplash::CenteredPosition(1920, 1080, 400, 301, x, y);
  // (1920 - 400) / 2 = 760, and (1080 - 301) / 2 = 389.5 is cut to 389.
  EXPECT_EQ(x, 760);
  EXPECT_EQ(y, 389);
  CSplash::CenteredPosition(1920, 1080, 2000, 1081, x, y);
  EXPECT_EQ(x, -40);
  EXPECT_EQ(y, 0);  // -1 / 2 truncates towards zero
}

TEST(Splash, NotShownDoesNothing) {
  CSplash splash;
  EXPECT_TRUE(splash.Init(false, L"whatever.png"));
  EXPECT_FALSE(splash.IsShown());
  splash.SetAlpha(1000, 128);  // must return at once: nothing to draw
  splash.Close();
  EXPECT_FALSE(splash.IsShown());
}
