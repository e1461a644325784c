// The sound service on the real output device (OpenAL Soft's null backend on a machine without
// a sound card): positions follow the wall clock and a sound ends by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/sound_xaudio2.h"

TEST(OutputDevice, PositionGrowsAtTheSamplingRateAndTheSoundEnds) {
  CSoundXAudio2 service(SoundDeviceKind::Output);
  ASSERT_TRUE(service.Init(nullptr)) << "no OpenAL output device (ALSOFT_DRIVERS=null?)";
  EXPECT_GT(service.GetDeviceRate(), 0u);

  // Two seconds at 32000 Hz, a rate the device resamples from.
  const uint32_t rate = 32000;
  Wave w;
  w.SetSamplingRate(rate);
  w.samples.assign(2 * rate, WaveSample{1000, -1000});
  Sound s = service.CreateFromWave(w);
  ASSERT_TRUE(service.Play(s, false));

  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const uint64_t p0 = service.GetPosition(s);
  uint64_t last = p0;
  bool monotonic = true;
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t p = service.GetPosition(s);
    monotonic &= p >= last;
    last = p;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_TRUE(monotonic);
  EXPECT_TRUE(service.IsPlaying(s));
  const double measured = static_cast<double>(last - p0) / seconds;
  EXPECT_NEAR(measured, rate, rate * 0.05) << "frames per second of wall-clock time";

  // It ends by itself within the rest of its two seconds (with room for a slow machine).
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (service.IsPlaying(s) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 0u);
}
