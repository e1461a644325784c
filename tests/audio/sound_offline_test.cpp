// The sound service on the offline device: time moves only when the test renders frames, so
// positions and mixed output can be checked exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/services.h"
#include "audio/sound.h"
#include "audio/sound_xaudio2.h"
#include "audio_fixtures.h"
#include "support/log_capture.h"

using namespace audio_test;

namespace {

constexpr uint32_t kRate = 44100;

// A wave whose frame i holds i (left) and -i (right), modulo 30000, so that rendered output
// shows which frames were played.
Wave Ramp(uint32_t frames, uint32_t rate = kRate) {
  Wave w;
  w.SetSamplingRate(rate);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(i % 30000);
    w.samples.push_back({v, static_cast<int16_t>(-v)});
  }
  return w;
}

// Expected left-channel values: frames of the ramp in the order given.
std::vector<int16_t> Frames(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  std::vector<int16_t> out;
  for (auto [begin, end] : ranges) {
    for (uint32_t i = begin; i < end; ++i) out.push_back(static_cast<int16_t>(i % 30000));
  }
  return out;
}

std::vector<int16_t> Left(const Wave& w, size_t from = 0) {
  std::vector<int16_t> out;
  for (size_t i = from; i < w.samples.size(); ++i) out.push_back(w.samples[i].left);
  return out;
}

// The mixer fades a sound in after a seek and ramps gain changes, over a little less than
// this many frames; content checks look past it.
constexpr uint32_t kRamp = 2500;

// Ramp values heard at output frames [from, to) of a sound started at `start` that loops
// [begin, end) (end = the wave's length for a whole-wave loop).
std::vector<int16_t> LoopFrames(uint32_t start, uint32_t begin, uint32_t end, uint32_t from,
                                uint32_t to) {
  std::vector<int16_t> out;
  for (uint32_t k = from; k < to; ++k) {
    uint64_t f = start + static_cast<uint64_t>(k);
    if (f >= end) f = begin + (f - end) % (end - begin);
    out.push_back(static_cast<int16_t>(f % 30000));
  }
  return out;
}

class OfflineSound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Init(nullptr));
    ASSERT_EQ(service.GetDeviceRate(), kRate);
  }
  Wave Render(uint32_t frames) { return service.RenderFrames(frames); }

  CSoundXAudio2 service{SoundDeviceKind::Offline};
};

}  // namespace

TEST_F(OfflineSound, PositionFollowsTheStateTable) {
  const uint32_t n = 10000;
  Sound s = service.CreateFromWave(Ramp(n));
  ASSERT_FALSE(s.IsEmpty());

  // created
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 0u);
  Render(500);
  EXPECT_EQ(service.GetPosition(s), 0u);

  // playing: exactly the frames advanced
  ASSERT_TRUE(service.Play(s, false));
  Wave out = Render(3000);
  EXPECT_TRUE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 3000u);
  EXPECT_EQ(Left(out), Frames({{0, 3000}}));

  // a playing sound is not restarted
  EXPECT_FALSE(service.Play(s, false));
  Render(1000);
  EXPECT_EQ(service.GetPosition(s), 4000u);

  // paused: frozen, silent
  service.Pause(s);
  EXPECT_FALSE(service.IsPlaying(s));
  out = Render(2000);
  EXPECT_EQ(service.GetPosition(s), 4000u);
  EXPECT_EQ(Peak(out.samples), 0);

  // resumed where it stopped
  ASSERT_TRUE(service.Play(s, false));
  out = Render(1000);
  EXPECT_EQ(service.GetPosition(s), 5000u);
  EXPECT_EQ(Left(out), Frames({{4000, 5000}}));

  // ended: not playing, position 0; the rest of the output is silence
  out = Render(6000);
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 0u);
  std::vector<int16_t> expected = Frames({{5000, n}});
  expected.resize(6000, 0);
  EXPECT_EQ(Left(out), expected);

  // a new Play starts from frame 0
  ASSERT_TRUE(service.Play(s, false));
  out = Render(100);
  EXPECT_EQ(service.GetPosition(s), 100u);
  EXPECT_EQ(Left(out), Frames({{0, 100}}));
}

TEST_F(OfflineSound, SeeksForwardAndBackPausedAndPlaying) {
  const uint32_t n = 4 * kRate;
  Sound s = service.CreateFromWave(Ramp(n));

  // On a created sound: paused at the new frame.
  service.SetPosition(s, 2 * kRate);
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 2u * kRate);
  Render(1000);
  EXPECT_EQ(service.GetPosition(s), 2u * kRate);
  ASSERT_TRUE(service.Play(s, false));
  Wave out = Render(kRamp + 500);
  EXPECT_EQ(service.GetPosition(s), 2u * kRate + kRamp + 500);
  EXPECT_EQ(Left(out, kRamp), Frames({{2 * kRate + kRamp, 2 * kRate + kRamp + 500}}));

  // Back while playing: keeps playing from there.
  service.SetPosition(s, 1000);
  EXPECT_TRUE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 1000u);
  out = Render(kRamp + 300);
  EXPECT_EQ(service.GetPosition(s), 1000u + kRamp + 300);
  EXPECT_EQ(Left(out, kRamp), Frames({{1000 + kRamp, 1300 + kRamp}}));

  // Forward while playing.
  service.SetPosition(s, 3 * kRate);
  out = Render(kRamp + 200);
  EXPECT_EQ(service.GetPosition(s), 3u * kRate + kRamp + 200);
  EXPECT_EQ(Left(out, kRamp), Frames({{3 * kRate + kRamp, 3 * kRate + kRamp + 200}}));

  // Back while paused, then resume.
  service.Pause(s);
  service.SetPosition(s, 10);
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 10u);
  ASSERT_TRUE(service.Play(s, false));
  Render(90);
  EXPECT_EQ(service.GetPosition(s), 100u);

  // Beyond the end: clamped to the frame count, where nothing is left to play.
  service.SetPosition(s, 10ull * n);
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 0u);

  // The null sound refuses seeks.
  Sound none;
  service.SetPosition(none, 5000);
  EXPECT_EQ(service.GetPosition(none), 0u);
}

TEST_F(OfflineSound, LoopsCountEveryRepetition) {
  // Whole-wave loop.
  const uint32_t n = 1000;
  Sound whole = service.CreateFromWave(Ramp(n));
  ASSERT_TRUE(service.Play(whole, true));
  Wave out = Render(2500);
  EXPECT_TRUE(service.IsPlaying(whole));
  EXPECT_EQ(service.GetPosition(whole), 2500u);
  EXPECT_EQ(Left(out), Frames({{0, 1000}, {0, 1000}, {0, 500}}));
  service.Pause(whole);

  // Loop region [200, 700): the first pass runs to 700, then the region repeats; frames after
  // 700 are never heard.
  Sound region = service.CreateFromWave(Ramp(n), 200, 700);
  ASSERT_TRUE(service.Play(region, true));
  out = Render(1800);
  EXPECT_EQ(service.GetPosition(region), 1800u);
  EXPECT_EQ(Left(out), Frames({{0, 700}, {200, 700}, {200, 700}, {200, 300}}));

  // Pause and resume keep the loop flag of the first Play.
  service.Pause(region);
  ASSERT_TRUE(service.Play(region, false));
  Render(500 * 3);
  EXPECT_TRUE(service.IsPlaying(region));
  EXPECT_EQ(service.GetPosition(region), 3300u);

  // A seek inside a loop: position restarts from the frame and keeps growing over wraps.
  service.SetPosition(region, 650);
  out = Render(kRamp + 1000);
  EXPECT_EQ(service.GetPosition(region), 650u + kRamp + 1000);
  EXPECT_EQ(Left(out, kRamp), LoopFrames(650, 200, 700, kRamp, kRamp + 1000));
  service.Pause(region);

  // Played long enough to need the queue topped up many times over.
  Sound tiny = service.CreateFromWave(Ramp(64), 10, 20);
  ASSERT_TRUE(service.Play(tiny, true));
  const uint32_t total = 90 * kRate;
  for (uint32_t done = 0; done < total; done += kRate) Render(kRate);
  EXPECT_EQ(service.GetPosition(tiny), static_cast<uint64_t>(total));
  out = Render(25);
  EXPECT_EQ(Left(out).front(), static_cast<int16_t>(10 + (total - 20) % 10));
}

TEST_F(OfflineSound, InvalidLoopRegionsRefusePlay) {
  struct Case {
    uint32_t begin, end;
  } cases[] = {{700, 200}, {0, 2000}, {1000, 1000 + 1}};
  for (const Case& c : cases) {
    Sound s = service.CreateFromWave(Ramp(1000), c.begin, c.end);
    EXPECT_FALSE(service.Play(s, true)) << c.begin << ".." << c.end;
    EXPECT_FALSE(service.IsPlaying(s));
    // Without looping the region is not used.
    EXPECT_TRUE(service.Play(s, false)) << c.begin << ".." << c.end;
    service.Pause(s);
  }
}

TEST_F(OfflineSound, MixedToneHasItsFrequencyAndLevel) {
  TempDir dir;
  WriteFile(dir.FileString("tone.wav"), SineWaveBytes(kRate, kRate, 1000.0, 20000.0));
  Sound s = service.CreateFromFile(W(dir.FileString("tone.wav")));
  ASSERT_FALSE(s.IsEmpty());
  ASSERT_TRUE(service.Play(s, false));
  Wave out = Render(kRate / 2);
  EXPECT_NEAR(Frequency(out.samples, kRate, true), 1000.0, 5.0);
  EXPECT_NEAR(Frequency(out.samples, kRate, false), 2000.0, 10.0);
  EXPECT_NEAR(Peak(out.samples, true), 20000, 2);

  service.SetVolume(s, 0.5);
  Render(kRamp);
  out = Render(kRate / 4);
  EXPECT_NEAR(Peak(out.samples, true), 10000, 60);

  // A wave at another rate is resampled to the device's rate and keeps its pitch.
  Wave low;
  low.SetSamplingRate(22050);
  for (int i = 0; i < 22050; ++i) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 500 * i / 22050.0));
    low.samples.push_back({v, v});
  }
  service.Pause(s);
  Sound l = service.CreateFromWave(low);
  ASSERT_TRUE(service.Play(l, false));
  out = Render(kRate / 2);
  EXPECT_NEAR(Frequency(out.samples, kRate), 500.0, 5.0);
  EXPECT_NEAR(Peak(out.samples), 12000, 300);
  EXPECT_EQ(service.GetPosition(l), 11025u);
}

TEST_F(OfflineSound, SpeedCountsSourceFramesAndControlsClamp) {
  Sound s = service.CreateFromWave(Ramp(20000));
  struct Case {
    double in, volume, speed;
  } cases[] = {{-1, 0, 0.01},    {0, 0, 0.01}, {0.25, 0.25, 0.25}, {1.5, 1, 1.5}, {5, 1, 2},
               {std::nan(""), 0, 0.01}};
  for (const Case& c : cases) {
    service.SetVolume(s, c.in);
    service.SetSpeed(s, c.in);
    EXPECT_EQ(service.GetVolume(s), c.volume) << c.in;
    EXPECT_EQ(service.GetSpeed(s), c.speed) << c.in;
  }
  service.SetVolume(s, 1);
  service.SetSpeed(s, 2.0);
  ASSERT_TRUE(service.Play(s, false));
  Render(1000);
  EXPECT_EQ(service.GetPosition(s), 2000u);

  // The null sound refuses both, and reads its own values.
  Sound none;
  service.SetVolume(none, 0.1);
  service.SetSpeed(none, 0.1);
  EXPECT_EQ(service.GetVolume(none), 1.0);
  EXPECT_EQ(service.GetSpeed(none), 1.0);
}

// A volume that is not a number is taken as silence, and what the service reports is what the
// device plays: the stored value and the mixed level agree.
TEST_F(OfflineSound, NotANumberVolumeSilencesTheDeviceToo) {
  TempDir dir;
  WriteFile(dir.File("tone.wav"), SineWaveBytes(kRate, kRate, 1000.0, 20000.0));
  Sound s = service.CreateFromFile(W(dir.File("tone.wav")));
  ASSERT_TRUE(service.Play(s, false));
  Render(kRamp);
  ASSERT_NEAR(Peak(Render(kRate / 8).samples, true), 20000, 2);
  service.SetVolume(s, std::nan(""));
  EXPECT_EQ(service.GetVolume(s), 0.0);
  Render(kRamp);
  EXPECT_EQ(Peak(Render(kRate / 8).samples, true), 0);
}

TEST_F(OfflineSound, EmptyHandleIsTheNullTone) {
  Sound none;
  const Wave& w = service.GetWave(none);
  EXPECT_EQ(w.samples.size(), 22050u);
  EXPECT_EQ(w.samplingRate, 44100u);
  ASSERT_TRUE(service.Play(none, false));
  Wave out = Render(11025);
  EXPECT_NEAR(Frequency(out.samples, kRate), 440.0, 5.0);
  EXPECT_GE(Peak(out.samples), 32760);
  EXPECT_EQ(service.GetPosition(none), 11025u);
  Render(11025);
  EXPECT_FALSE(service.IsPlaying(none));
  // Reverb and 3D slots refuse the null sound and read its flags.
  EXPECT_FALSE(service.SetReverb(none, true));
  EXPECT_FALSE(service.IsReverb(none));
  EXPECT_FALSE(service.Set3D(none, true));
  EXPECT_FALSE(service.Get3D(none));
  // A file that decodes to nothing gives an empty handle, which acts on the null sound.
  Sound missing = service.CreateFromFile(L"/nonexistent/sound.wav");
  EXPECT_TRUE(missing.IsEmpty());
  EXPECT_TRUE(service.CreateFromDecodedFile(Wave(L"/nonexistent/sound.wav")).IsEmpty());
  EXPECT_EQ(service.GetWave(missing).samples.size(), 22050u);
}

TEST_F(OfflineSound, IdsCountUpAndReleaseLogs) {
  test_support::LogCapture log;
  {
    Sound a = service.CreateFromWave(Ramp(100));
    Sound b = service.CreateFromWave(Ramp(100));
    Sound c = service.CreateFromWave(Wave());  // an empty wave is accepted
    EXPECT_EQ(a.GetId(), 1u);
    EXPECT_EQ(b.GetId(), 2u);
    EXPECT_EQ(c.GetId(), 3u);
    EXPECT_FALSE(service.Play(c, false));  // nothing to play
    Sound copy = b;
    b = Sound();
    EXPECT_TRUE(log.Lines().empty());  // a copy still holds it
    copy = Sound();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[info] サウンド (id: 2) を破棄しました。\n"});
    // Released ids are not handed out again.
    EXPECT_EQ(service.CreateFromWave(Ramp(10)).GetId(), 4u);
  }
  EXPECT_EQ(log.Lines().size(), 4u);  // 4, then 3 and 1 as the scope ends
}

TEST(SoundService, HandleOutlivingItsServiceReleasesNothing) {
  Sound kept;
  {
    CSoundXAudio2 service(SoundDeviceKind::Offline);
    ASSERT_TRUE(service.Init(nullptr));
    kept = service.CreateFromWave(Wave::MakeTone(300));
    ASSERT_EQ(kept.GetId(), 1u);
  }
  test_support::LogCapture log;
  kept = Sound();  // must not reach the destroyed service
  EXPECT_TRUE(log.Lines().empty());
}

TEST(SoundService, UninitialisedServiceRefusesEverything) {
  CSoundXAudio2 service(SoundDeviceKind::Offline);
  Sound none;
  EXPECT_FALSE(service.Play(none, false));
  EXPECT_FALSE(service.IsPlaying(none));
  EXPECT_EQ(service.GetPosition(none), 0u);
  EXPECT_TRUE(service.GetWave(none).IsEmpty());
  EXPECT_TRUE(service.RenderFrames(100).IsEmpty());
}

TEST(SoundService, FallbackSwitchMakesTheFirstServiceRefuseToStart) {
  TestSwitches fallback;
  fallback.soundForceFallback = true;
  EXPECT_FALSE(MakeSoundService(SoundService::XAudio2, fallback)->Init(nullptr));
  EXPECT_TRUE(MakeSoundService(SoundService::XAudio2, TestSwitches{})->Init(nullptr));
  // The switch only concerns the first service.
  EXPECT_TRUE(MakeSoundService(SoundService::DirectSound, fallback)->Init(nullptr));

  CSoundXAudio2 offline(SoundDeviceKind::Offline);
  offline.RefuseToStart(true);
  EXPECT_FALSE(offline.Init(nullptr));
  offline.RefuseToStart(false);
  EXPECT_TRUE(offline.Init(nullptr));
}
