#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "demo/field_scene.h"
#include "demo/sea_scene.h"

namespace {

TEST(FieldSceneTest, EachDrawnFrameDrawsTheWingsWhereTheyAreThenMovesEveryButterflyOnce) {
  FieldSources sources;
  Butterflies flies = GenerateButterflies(sources);
  const Butterflies start = flies;
  std::array<WingPose, kButterflyCount> poses;
  // Two frames at ticks far apart, then the same tick twice (a frame rate above the clock's):
  // every drawn frame moves by the flight step of its own tick, even when the tick stands.
  const int ticks[] = {9000, 12345, 12345};
  auto expected = start;
  for (int tick : ticks) {
    const double t = tick / 40.0;
    FlutterButterflies(flies, tick, poses);
    for (size_t i = 0; i < kButterflyCount; ++i) {
      EXPECT_DOUBLE_EQ(poses[i].position.x, expected[i].x) << tick << " " << i;
      EXPECT_DOUBLE_EQ(poses[i].position.y, expected[i].y);
      EXPECT_DOUBLE_EQ(poses[i].position.z, expected[i].z);
      const double w = std::sin(t + expected[i].phase);
      EXPECT_DOUBLE_EQ(poses[i].leftAngle, -0.6 * w - 0.7);
      EXPECT_DOUBLE_EQ(poses[i].rightAngle, 0.6 * w + 0.7);
      MoveButterfly(expected[i], t);
      EXPECT_DOUBLE_EQ(flies[i].x, expected[i].x);
      EXPECT_DOUBLE_EQ(flies[i].y, expected[i].y);
      EXPECT_DOUBLE_EQ(flies[i].z, expected[i].z);
    }
  }
  EXPECT_NE(flies[0].x, start[0].x);
}

TEST(SeaSceneTest, TileWindowsCoverHalfTheMapAndSlideOneMapEvery6400Ticks) {
  const struct {
    int tile, tick;
    double u, v;  // the window's offset (VS c8.z, c8.w)
  } cases[] = {
      {0, 0, 0.25 + 2 / 1031.0, 2 / 1031.0},
      {1, 0, 0.75 - 2 / 1031.0, 2 / 1031.0},
      {4, 0, 0.25 + 2 / 1031.0, 0.5 - 2 / 1031.0},
      {15, 0, 1.75 - 10 / 1031.0, 1.5 - 10 / 1031.0},
      {0, 3200, 0.25 + 2 / 1031.0, 2 / 1031.0 + 0.5},
      {15, 25600, 1.75 - 10 / 1031.0, 1.5 - 10 / 1031.0 + 4},
  };
  for (const auto& c : cases) {
    const auto w = SeaTileWindow(c.tile, c.tick);
    EXPECT_EQ(w[0], 0.5);
    EXPECT_EQ(w[1], 0.5);
    EXPECT_NEAR(w[2], c.u, 1e-12) << c.tile << " " << c.tick;
    EXPECT_NEAR(w[3], c.v, 1e-12) << c.tile << " " << c.tick;
  }
  // Neighbouring tiles overlap by the nudge instead of leaving a gap between their windows.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(SeaTileWindow(i, 0)[2] + 0.5 - SeaTileWindow(i + 1, 0)[2], 4 / 1031.0, 1e-12);
}

// A sky image whose pixel at (column, row) encodes both, so a lookup shows where it read.
Image CodedSky(uint32_t width, uint32_t height) {
  Image sky(width, height);
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t col = 0; col < width; ++col)
      sky.pixels[col + row * width] = 0xFF000000u | (col << 16) | ((row & 0xFF) << 8) | (row >> 8);
  return sky;
}

TEST(SeaSceneTest, SkyColoursComeFromRows256And100AtTheHourColumn) {
  const Image sky = CodedSky(512, 300);
  Color4 horizon, high;
  // Noon across 512 columns: floor(0.5 x 511) = 255.
  ASSERT_TRUE(SeaSkyColors(sky, 512, 43200, horizon, high));
  EXPECT_DOUBLE_EQ(horizon[0], 255 / 255.0);
  EXPECT_DOUBLE_EQ(horizon[1], 0 / 255.0);   // row 256: low byte 0
  EXPECT_DOUBLE_EQ(horizon[2], 1 / 255.0);   // high byte 1
  EXPECT_DOUBLE_EQ(horizon[3], 0.0);
  EXPECT_DOUBLE_EQ(high[0], 255 / 255.0);
  EXPECT_DOUBLE_EQ(high[1], 100 / 255.0);
  EXPECT_DOUBLE_EQ(high[2], 0.0);
  // The column spans the given width, not the sea image's own.
  ASSERT_TRUE(SeaSkyColors(sky, 101, 43200, horizon, high));
  EXPECT_DOUBLE_EQ(high[0], 50 / 255.0);
}

TEST(SeaSceneTest, LookupsOutsideTheSkyImageFallBackInsteadOfReadingPastIt) {
  Color4 horizon, high;
  const struct {
    Image sky;
    uint32_t columns;
  } cases[] = {
      {CodedSky(512, 256), 512},   // one row short of 257
      {CodedSky(100, 300), 512},   // the hour's column lies beyond the image's width
      {Image(), 512},
      {CodedSky(512, 300), 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SeaSkyColors(c.sky, c.columns, 43200, horizon, high)) << c.sky.height;
    for (double v : horizon) EXPECT_TRUE(v >= 0 && v <= 1);
    EXPECT_GT(high[2], high[0]);  // a blue sky, not black or garbage
  }
}

}  // namespace
