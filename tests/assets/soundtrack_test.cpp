// The soundtrack, decoded by the engine's own mp3 path: length, rate, where its first beat
// falls and its tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "asset_files.h"
#include "audio/mp3_library.h"
#include "audio/wave.h"

namespace {

constexpr int64_t kBar = 75600;         // samples per bar at 140 beats per minute and 44 100 Hz
constexpr int64_t kBarZero = -61500;    // bar 0 begins this many samples before the first
constexpr int64_t kTitleGone = 5657925; // the title's last visible tick, in samples

class Soundtrack : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The decoder library is looked for relative to the staged tree.
    if (const char* run = std::getenv("PLUME_RUN_DIR")) {
      ASSERT_EQ(chdir(run), 0);
    }
    ASSERT_TRUE(Mp3Library::Load());
    s_wave = new Wave(L"data/KestrelDrift.mp3");
  }
  static void TearDownTestSuite() {
    delete s_wave;
    s_wave = nullptr;
  }
  static Wave* s_wave;

  // Mono magnitude envelope in windows of `hop` samples.
  static std::vector<double> Envelope(int64_t from, int64_t to, int hop) {
    std::vector<double> env;
    for (int64_t i = from; i + hop <= to; i += hop) {
      double sum = 0;
      for (int64_t k = i; k < i + hop; ++k) {
        const WaveSample& s = s_wave->samples[size_t(k)];
        double m = (s.left + s.right) / 65536.0;
        sum += m * m;
      }
      env.push_back(std::sqrt(sum / hop));
    }
    return env;
  }
};
Wave* Soundtrack::s_wave = nullptr;

TEST_F(Soundtrack, IsStereo44100AndOutlastsTheTitle) {
  ASSERT_FALSE(s_wave->IsEmpty());
  EXPECT_EQ(s_wave->samplingRate, 44100u);
  EXPECT_GE(int64_t(s_wave->FrameCount()), kTitleGone);
  // ... but not by much: the piece closes with the title.
  EXPECT_LT(int64_t(s_wave->FrameCount()), kTitleGone + 10 * 44100);
  // Both channels carry sound and differ (the mix is stereo, not doubled mono).
  int64_t differ = 0;
  for (const WaveSample& s : s_wave->samples) differ += s.left != s.right;
  EXPECT_GT(differ, int64_t(s_wave->FrameCount() / 2));
}

TEST_F(Soundtrack, FirstBeatFallsOnBarOneWithinAFewMilliseconds) {
  ASSERT_FALSE(s_wave->IsEmpty());
  // Bar 1 begins 75600 - 61500 = 14100 samples in. Before it only a quiet swell plays;
  // the downbeat is the first sound above a quarter of the loudest level.
  const int64_t expected = kBar + kBarZero;
  int peak = 0;
  for (const WaveSample& s : s_wave->samples) peak = std::max({peak, std::abs(int(s.left)), std::abs(int(s.right))});
  int64_t onset = -1;
  for (size_t i = 0; i < s_wave->samples.size(); ++i) {
    const WaveSample& s = s_wave->samples[i];
    if (std::max(std::abs(int(s.left)), std::abs(int(s.right))) > peak / 4) {
      onset = int64_t(i);
      break;
    }
  }
  EXPECT_NEAR(double(onset), double(expected), 0.003 * 44100);
}

TEST_F(Soundtrack, BeatsEveryQuarterOfABarInTheCitySection) {
  ASSERT_FALSE(s_wave->IsEmpty());
  // Bars 41 to 64 run four to the floor: the loudness envelope repeats once per beat
  // (18900 samples) more strongly than at any nearby spacing.
  const int hop = 525;  // 36 hops per beat
  std::vector<double> env = Envelope(41 * kBar + kBarZero, 64 * kBar + kBarZero, hop);
  std::vector<double> onset(env.size(), 0);
  for (size_t i = 1; i < env.size(); ++i) onset[i] = std::max(0.0, env[i] - env[i - 1]);
  auto correlate = [&](size_t lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < onset.size(); ++i) sum += onset[i] * onset[i + lag];
    return sum / double(onset.size() - lag);
  };
  const size_t beat = 36;
  double atBeat = correlate(beat);
  for (size_t lag = 20; lag <= 52; ++lag) {
    if (lag + 1 >= beat && lag <= beat + 1) continue;
    EXPECT_GT(atBeat, correlate(lag)) << "lag " << lag;
  }
}

TEST_F(Soundtrack, SectionsFollowTheScenes) {
  ASSERT_FALSE(s_wave->IsEmpty());
  auto level = [&](int firstBar, int lastBar) {
    std::vector<double> env = Envelope(firstBar * kBar + kBarZero, (lastBar + 1) * kBar + kBarZero, 4410);
    double sum = 0;
    for (double v : env) sum += v * v;
    return std::sqrt(sum / double(env.size()));
  };
  const double mountains = level(1, 8), field = level(9, 16), sea = level(26, 31), cityDay = level(41, 64),
               credits = level(65, 70);
  // The sea breathes, the city lifts, the credits close.
  EXPECT_LT(sea, field * 0.8);
  EXPECT_LT(sea, cityDay * 0.8);
  EXPECT_GT(cityDay, mountains);
  EXPECT_LT(credits, cityDay);
}

}  // namespace
