/*
 * Pins down the demo's timeline through tables of expected values: which scene a bar falls in,
 * which time of day a scene shows at a tick, and which scenes set a tilt. The functions are called
 * directly with plain values, so no device or window is involved.
 */
#include "demo/timeline.h"

#include <gtest/gtest.h>

#include "demo/sun_state.h"

namespace {

// Each scene is checked at its first and last bar, so a boundary moved by one bar fails. Bar 500
// shows that the last scene has no end.
TEST(Timeline, BarsChooseTheScenes) {
  struct {
    int32_t bar;
    SceneId scene;
  } cases[] = {{0, SceneId::Mountain},     {8, SceneId::Mountain},   {9, SceneId::FieldDay},
               {16, SceneId::FieldDay},    {17, SceneId::FieldNight}, {24, SceneId::FieldNight},
               {25, SceneId::Sea},         {32, SceneId::Sea},       {33, SceneId::CityMorning},
               {40, SceneId::CityMorning}, {41, SceneId::CityDay},   {500, SceneId::CityDay}};
  for (const auto& c : cases) EXPECT_EQ(SceneForBar(c.bar), c.scene) << c.bar;
}

TEST(Timeline, TimeOfDayAtTicks) {
  struct {
    SceneId scene;
    int32_t tick;
    int32_t seconds;
  } cases[] = {
      {SceneId::Mountain, 0, 25000},       {SceneId::Mountain, 820, 28075},
      {SceneId::Mountain, 8000, 55000},    {SceneId::FieldDay, 9000, 43200},
      {SceneId::FieldDay, 17000, 58200},   {SceneId::FieldNight, 17000, 63200},
      // Past midnight the night field wraps into the small hours.
      {SceneId::FieldNight, 25000, 10000}, {SceneId::FieldNight, 23000, 88100 - 86400},
      {SceneId::Sea, 30000, 43200},        {SceneId::CityMorning, 33000, 28200},
      {SceneId::CityMorning, 41000, 43200},
      // The city's whole day: noon, midnight exactly (86400 stays), and on into the morning.
      {SceneId::CityDay, 41000, 43200},    {SceneId::CityDay, 53000, 86400},
      {SceneId::CityDay, 53001, 3},        {SceneId::CityDay, 65000, 43200},
      // Before its first tick (a seek) a scene's hour can come out negative.
      {SceneId::CityMorning, 0, 86400 - 33675}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeOfDayAt(c.scene, c.tick), c.seconds) << static_cast<int>(c.scene) << " "
                                                       << c.tick;
  }
}

TEST(Timeline, WrapTruncatesThenWrapsOnce) {
  EXPECT_EQ(WrapTimeOfDay(-10), 86390);
  EXPECT_EQ(WrapTimeOfDay(-10.9), 86390);  // truncated toward zero first
  // Only values above 86400 wrap, so midnight itself stays 86400 and is not turned into 0.
  EXPECT_EQ(WrapTimeOfDay(86401), 1);
  EXPECT_EQ(WrapTimeOfDay(86400), 86400);
  EXPECT_EQ(WrapTimeOfDay(86400.7), 86400);
  EXPECT_EQ(WrapTimeOfDay(0), 0);
  EXPECT_EQ(WrapTimeOfDay(2 * 86400 + 5), 5);
}

TEST(Timeline, TiltIsSetBySeaAndCityOnly) {
  // No scene uses 7, so finding it unchanged after the three false results proves the output was
  // not written.
  double tilt = 7;
  EXPECT_FALSE(SceneTilt(SceneId::Mountain, tilt));
  EXPECT_FALSE(SceneTilt(SceneId::FieldDay, tilt));
  EXPECT_FALSE(SceneTilt(SceneId::FieldNight, tilt));
  EXPECT_EQ(tilt, 7);
  EXPECT_TRUE(SceneTilt(SceneId::Sea, tilt));
  EXPECT_EQ(tilt, -1.0);
  EXPECT_TRUE(SceneTilt(SceneId::CityDay, tilt));
  EXPECT_EQ(tilt, -0.8);
  // CityDay ran in between and left -0.8, so -1.0 here must be a fresh write and not Sea's old
  // value.
  EXPECT_TRUE(SceneTilt(SceneId::CityMorning, tilt));
  EXPECT_EQ(tilt, -1.0);
}

}  // namespace
