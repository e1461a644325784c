#include "audio/position_smoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kRate = 44100;
constexpr uint32_t kPeriod = 1024;
constexpr uint64_t kTick = 75;  // the demo's tick at 44.1 kHz

// A device that mixes one period ahead at every period boundary, each step a little late by
// a random amount (a mixing thread woken by a loaded machine), and its frames-mixed count.
class SteppingDevice {
 public:
  explicit SteppingDevice(double maxLateness) : m_lateness(0.0, maxLateness) {}
  uint64_t CountAt(double t) {
    while (m_nextStep <= t) {
      m_count += kPeriod;
      ++m_steps;
      m_nextStep = m_steps * kPeriod / kRate + m_lateness(m_random);
    }
    return m_count;
  }

 private:
  std::mt19937 m_random{7};
  std::uniform_real_distribution<double> m_lateness;
  uint64_t m_count = 0;
  uint64_t m_steps = 0;
  double m_nextStep = 0;
};

struct ReadRun {
  int repeatedTicks = 0;
  int rawRepeatedTicks = 0;
  bool monotonic = true;
  bool withinMix = true;      // never past what was mixed
  bool withinPeriod = true;   // never more than a period behind it
};

ReadRun ReadAt60Fps(double maxLateness, int frames) {
  SteppingDevice device(maxLateness);
  PositionSmoother smoother;
  smoother.Start(0, 0.0);  // played from frame 0 at time 0; the device mixes a period at once
  ReadRun run;
  uint64_t previous = 0, previousRaw = 0;
  for (int i = 0; i < frames; ++i) {
    const double t = i / 60.0;  // the first read comes with the start of playback
    const uint64_t counted = device.CountAt(t);
    const uint64_t p = smoother.Playing(counted, kRate, t);
    if (i > 0) {
      run.repeatedTicks += p / kTick == previous / kTick;
      run.rawRepeatedTicks += counted / kTick == previousRaw / kTick;
      run.monotonic = run.monotonic && p >= previous;
    }
    run.withinMix = run.withinMix && p <= counted;
    run.withinPeriod = run.withinPeriod && p + 2 * kPeriod >= counted;
    previous = p;
    previousRaw = counted;
  }
  return run;
}

TEST(PositionSmoother, SixtyFramesPerSecondNeverRepeatATick) {
  for (double lateness : {0.0, 0.002, 0.008}) {
    ReadRun run = ReadAt60Fps(lateness, 1000);
    EXPECT_EQ(run.repeatedTicks, 0) << "lateness " << lateness;
    EXPECT_TRUE(run.monotonic);
    EXPECT_TRUE(run.withinMix);
    EXPECT_TRUE(run.withinPeriod);
    // The device's own count repeats a tick about every third frame.
    EXPECT_GT(run.rawRepeatedTicks, 250) << "lateness " << lateness;
  }
}

TEST(PositionSmoother, ExactInEveryOtherState) {
  // 64 kHz and clock steps of 1/64 s: a thousand frames per step, exactly.
  constexpr double kFast = 64000, kStep = 1.0 / 64;
  PositionSmoother s;
  s.Start(0, 10.0);
  EXPECT_EQ(s.Playing(1024, kFast, 10.0), 0u);  // the device mixed ahead: still the start
  EXPECT_EQ(s.Playing(1024, kFast, 10.0 + kStep), 1000u);  // runs on with the clock ...
  EXPECT_EQ(s.Playing(1024, kFast, 10.0 + 3 * kStep), 1024u);  // ... never past the mix
  EXPECT_EQ(s.Exact(2048), 2048u);                       // paused: exactly the count
  EXPECT_EQ(s.Exact(2048), 2048u);
  // Resumed: the clock starts again from the count, however long the pause was.
  s.Start(2048, 50.0);
  EXPECT_EQ(s.Playing(2048, kFast, 50.0), 2048u);
  EXPECT_EQ(s.Playing(3072, kFast, 50.0 + kStep), 3048u);
  // A seek forward: after Restart the next read is the new frame exactly.
  s.Restart();
  EXPECT_EQ(s.Playing(88200, kFast, 50.0 + 2 * kStep), 88200u);
  // A count that goes back (a looping buffer starting over) is taken as it is.
  EXPECT_EQ(s.Playing(100, kFast, 50.0 + 3 * kStep), 100u);
  // The end: nothing queued reads 0.
  EXPECT_EQ(s.Exact(0), 0u);
}

TEST(PositionSmoother, NeverBackwardsWhenTheClockStalls) {
  PositionSmoother s;
  s.Playing(0, kRate, 1.0);
  uint64_t a = s.Playing(4096, kRate, 1.05);
  // The clock reads earlier than before (it must not, but a coarse one may repeat a value).
  uint64_t b = s.Playing(4096, kRate, 1.04);
  EXPECT_GE(b, a);
}

TEST(PositionSmoother, CoarserStepsThanToldAreLearned) {
  // A device mixing 4096 frames at a time while the service expected 1024: the position still
  // moves every frame instead of jumping a step and waiting.
  PositionSmoother s(1024);
  uint64_t previous = s.Playing(4096, kRate, 0.0);
  int repeats = 0;
  for (int i = 1; i < 600; ++i) {
    const double t = i / 60.0;
    const uint64_t counted = 4096 * (1 + static_cast<uint64_t>(t * kRate / 4096));
    const uint64_t p = s.Playing(counted, kRate, t);
    if (i > 60) repeats += p / kTick == previous / kTick;
    EXPECT_LE(p, counted);
    previous = p;
  }
  EXPECT_EQ(repeats, 0);
}

}  // namespace
