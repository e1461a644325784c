#include "demo/beat_clock.h"

#include <gtest/gtest.h>

namespace {

struct ClockCase {
  int64_t played;
  int32_t rate;
  int32_t bar, eighth, barTick, tick;
};

class BeatClockTable : public testing::TestWithParam<ClockCase> {};

TEST_P(BeatClockTable, GivesBarEighthAndTicks) {
  const ClockCase& c = GetParam();
  BeatClock clock({}, {});
  clock.Update(c.played, c.rate);
  EXPECT_EQ(clock.m_bar, c.bar);
  EXPECT_EQ(clock.m_eighth, c.eighth);
  EXPECT_EQ(clock.m_barTick, c.barTick);
  EXPECT_EQ(clock.m_tick, c.tick);
}

INSTANTIATE_TEST_SUITE_P(
    Points, BeatClockTable,
    testing::Values(
        // The first frame of the music: bar 0 began 61500 frames earlier.
        ClockCase{0, 44100, 0, 6, 820, 820},
        // 48 kHz: beat 20571 frames, tick 82 frames, bar 82284 frames.
        ClockCase{0, 48000, 0, 5, 750, 750},
        // The last frame of bar 0 and the first of bar 1 (a bar spans 1008 ticks at 44.1 kHz).
        ClockCase{14099, 44100, 0, 7, 1007, 1007}, ClockCase{14100, 44100, 1, 0, 0, 1008},
        // The city day begins.
        ClockCase{3038100, 44100, 41, 0, 0, 41328},
        // Where the title has faded.
        ClockCase{5657925, 44100, 75, 5, 659, 76259},
        // Far beyond 32 bits of frames the arithmetic stays in 64 bits.
        ClockCase{10000000000LL, 48000, 121531, 0, 57, 121951969},
        // At a low rate the lead-in is longer than a bar.
        ClockCase{0, 22050, 1, 5, 640, 1662}));

TEST(BeatClock, StartsAtZeroWithThePanelOff) {
  BeatClock clock({}, {});
  EXPECT_EQ(clock.m_bar, 0);
  EXPECT_EQ(clock.m_eighth, 0);
  EXPECT_EQ(clock.m_barTick, 0);
  EXPECT_EQ(clock.m_tick, 0);
  EXPECT_FALSE(clock.m_showInfo);
}

}  // namespace
