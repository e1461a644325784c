// Reverb and 3D output of the main sound service, heard on its offline device.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "audio/sound_xaudio2.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sine of `hz` at 44100 Hz; `rightToo` false leaves the right channel silent.
Wave Sine(double hz, uint32_t frames, bool rightToo = true, double amplitude = 12000) {
  Wave w;
  w.samples.resize(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>(amplitude * std::sin(2 * kPi * hz * i / 44100.0));
    w.samples[i] = {s, rightToo ? s : int16_t{0}};
  }
  return w;
}

struct Levels {
  double left = 0, right = 0;
  double Both() const { return std::sqrt((left * left + right * right) / 2); }
};

Levels Rms(const Wave& w, size_t from = 0) {
  Levels l;
  size_t n = 0;
  for (size_t i = from; i < w.samples.size(); ++i, ++n) {
    l.left += double(w.samples[i].left) * w.samples[i].left;
    l.right += double(w.samples[i].right) * w.samples[i].right;
  }
  if (n > 0) {
    l.left = std::sqrt(l.left / n);
    l.right = std::sqrt(l.right / n);
  }
  return l;
}

// The left channel's frequency from its upward zero crossings.
double Frequency(const Wave& w) {
  int first = -1, last = -1, count = 0;
  for (size_t i = 1; i < w.samples.size(); ++i) {
    if (w.samples[i - 1].left < 0 && w.samples[i].left >= 0) {
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
      ++count;
    }
  }
  return count > 1 ? (count - 1) * 44100.0 / (last - first) : 0.0;
}

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.Init(nullptr));
    ASSERT_EQ(service.GetDeviceRate(), 44100u);
  }
  Wave Render(uint32_t frames) { return service.RenderFrames(frames); }

  test_support::LogCapture log;  // made first: catches the start-up lines
  CSoundXAudio2 service{SoundDeviceKind::Offline};
};

TEST_F(Effects, StartUpNamesTheLoadedLibraryAndOffers3D) {
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[info\] libopenal\.so[.0-9]* をロードしました。\n)")))
      << lines[0];
  EXPECT_EQ(lines[1], "[info] 3D サウンドを利用できます。\n");
}

TEST(Effects3DCalculation, ConeCurvesAndDopplerFollowTheListenerAndEmitterValues) {
  struct Case {
    Vec3 position, velocity;
    double scaler;
    double distanceVolume, coneVolume, lowPass, doppler;
  } cases[] = {
      // straight ahead, half the curve distance: inside the cone
      {{0, 0, 5}, {0, 0, 0}, 10, 0.5, 1.0, 0.875, 1.0},
      // straight behind: the outer cone (volume 0.75, low-pass coefficient less 0.25)
      {{0, 0, -5}, {0, 0, 0}, 10, 0.5, 0.75, 0.625, 1.0},
      // to the right, 90°: a sixth of the way from the inner (75°) to the outer (165°) edge
      {{5, 0, 0}, {0, 0, 0}, 10, 0.5, 1.0 - 0.25 / 6, 0.875 - 0.25 / 6, 1.0},
      // beyond the curve: silent, low-pass curve at its last point
      {{0, 0, 20}, {0, 0, 0}, 10, 0.0, 1.0, 0.75, 1.0},
      // at the listener
      {{0, 0, 0}, {0, 0, 0}, 10, 1.0, 1.0, 1.0, 1.0},
      // approaching at 50 m/s, receding at 50 m/s, sideways, faster than sound
      {{0, 0, 10}, {0, 0, -50}, 100, 0.9, 1.0, 0.975, 343.5 / 293.5},
      {{0, 0, 10}, {0, 0, 50}, 100, 0.9, 1.0, 0.975, 343.5 / 393.5},
      {{0, 0, 10}, {50, 0, 0}, 100, 0.9, 1.0, 0.975, 1.0},
      {{0, 0, 10}, {0, 0, -400}, 100, 0.9, 1.0, 0.975, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position.x << "," << c.position.y << ","
                                      << c.position.z << " v " << c.velocity.z);
    const Sound3DResult r = SoundEffects::Calculate3D(c.position, c.velocity, c.scaler);
    EXPECT_NEAR(r.distanceVolume, c.distanceVolume, 1e-9);
    EXPECT_NEAR(r.coneVolume, c.coneVolume, 1e-9);
    EXPECT_NEAR(r.lowPassCoefficient, c.lowPass, 1e-9);
    EXPECT_NEAR(r.dopplerRatio, c.doppler, 1e-9);
  }
}

TEST(Effects3DCalculation, LowPassGainIsOpenAtOneAndFallsWithTheCoefficient) {
  EXPECT_EQ(SoundEffects::LowPassGainHF(1.0, 44100), 1.0);
  EXPECT_EQ(SoundEffects::LowPassGainHF(0.0, 44100), 0.0);
  // Cutoff 44100 × 0.5 / 6 = 3675 Hz: the second-order response at 5 kHz.
  const double r = 5000.0 / 3675.0;
  EXPECT_NEAR(SoundEffects::LowPassGainHF(0.5, 44100),
              1.0 / std::sqrt((1 - r * r) * (1 - r * r) + r * r), 1e-12);
  double previous = 1.0;
  for (double c = 0.9; c > 0.05; c -= 0.1) {
    const double g = SoundEffects::LowPassGainHF(c, 44100);
    EXPECT_LE(g, previous) << c;
    previous = g;
  }
  EXPECT_LT(previous, 0.1);
}

TEST_F(Effects, ASoundToTheRightIsLouderOnTheRightAndToTheLeftOnTheLeft) {
  Sound s = service.CreateFromWave(Sine(500, 44100));
  ASSERT_TRUE(service.Play(s, true));
  ASSERT_TRUE(service.Set3DPosition(s, Vec3{8, 0, 0}, Vec3{0, 0, 0}, 100));
  EXPECT_TRUE(service.Get3D(s));
  Render(4410);
  Levels right = Rms(Render(22050));
  EXPECT_GT(right.right, 4 * right.left);
  ASSERT_TRUE(service.Set3DPosition(s, Vec3{-8, 0, 0}, Vec3{0, 0, 0}, 100));
  Render(4410);
  Levels left = Rms(Render(22050));
  EXPECT_GT(left.left, 4 * left.right);
  EXPECT_NEAR(left.left, right.right, right.right * 0.01);
}

// The cone and the volume curve are measured against a plain OpenAL source at the same place,
// panned the same way but with neither cone nor distance attenuation.
TEST_F(Effects, ConeAndDistanceAttenuateAgainstAnUnconedSourceAtTheSamePlace) {
  const Wave tone = Sine(400, 44100);
  struct Case {
    Vec3 position;
    double expected;  // volume curve × cone
  } cases[] = {{{0, 0, 10}, 0.9 * 1.0},
               {{0, 0, -10}, 0.9 * 0.75},
               {{10, 0, 0}, 0.9 * (1.0 - 0.25 / 6)},
               {{0, 0, -50}, 0.5 * 0.75},
               {{7.0710678, 0, -7.0710678}, 0.9 * (1.0 - 0.25 * 60 / 90)}};
  ALuint buffer = 0, reference = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_STEREO16, tone.samples.data(),
               static_cast<ALsizei>(tone.samples.size() * 4), 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.position.x << "," << c.position.z);
    Sound s = service.CreateFromWave(tone);
    ASSERT_TRUE(service.Play(s, true));
    ASSERT_TRUE(service.Set3DPosition(s, c.position, Vec3{0, 0, 0}, 100));
    Render(4410);
    const Levels heard = Rms(Render(22050));
    service.Pause(s);

    alGenSources(1, &reference);
    alSourcei(reference, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(reference, AL_LOOPING, AL_TRUE);
    alSourcei(reference, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(reference, 0x1214 /* spatialize */, AL_TRUE);
    alSourcef(reference, 0x1031 /* radius */, 2.0f);
    alSourcef(reference, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(reference, AL_POSITION, float(c.position.x), float(c.position.y),
               float(-c.position.z));
    alSourcePlay(reference);
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    Render(4410);
    const Levels plain = Rms(Render(22050));
    alDeleteSources(1, &reference);

    ASSERT_GT(plain.Both(), 100);
    EXPECT_NEAR(heard.left / plain.left, c.expected, 0.01);
    EXPECT_NEAR(heard.right / plain.right, c.expected, 0.01);
  }
  alDeleteBuffers(1, &buffer);
}

TEST_F(Effects, AMovingEmitterShiftsThePitchUntilSpeedOrSet3DOffReplacesIt) {
  Sound s = service.CreateFromWave(Sine(1000, 44100));
  ASSERT_TRUE(service.Play(s, true));
  ASSERT_TRUE(service.Set3DPosition(s, Vec3{0, 0, 10}, Vec3{0, 0, -50}, 100));
  Render(4410);
  EXPECT_NEAR(Frequency(Render(44100)), 1000 * 343.5 / 293.5, 2.0);

  ASSERT_TRUE(service.Set3DPosition(s, Vec3{0, 0, 10}, Vec3{0, 0, 50}, 100));
  Render(4410);
  EXPECT_NEAR(Frequency(Render(44100)), 1000 * 343.5 / 393.5, 2.0);

  service.SetSpeed(s, 1.5);  // the last call wins
  Render(4410);
  EXPECT_NEAR(Frequency(Render(44100)), 1500, 2.0);

  ASSERT_TRUE(service.Set3DPosition(s, Vec3{0, 0, 10}, Vec3{0, 0, -50}, 100));
  ASSERT_TRUE(service.Set3D(s, false));  // back to ratio 1.0
  Render(4410);
  EXPECT_NEAR(Frequency(Render(44100)), 1000, 2.0);
}

TEST_F(Effects, Set3DOffRestoresTheUnpannedChannelsAndOnOnlyMarksTheSound) {
  // Left channel only: identity routing keeps the right output silent.
  Sound s = service.CreateFromWave(Sine(700, 44100, false));
  ASSERT_TRUE(service.Play(s, true));
  Render(4410);
  const Levels before = Rms(Render(22050));
  ASSERT_GT(before.left, 1000);
  ASSERT_EQ(before.right, 0);

  // Not in 3D yet: switching it off changes nothing.
  EXPECT_TRUE(service.Set3D(s, false));
  EXPECT_FALSE(service.Get3D(s));

  ASSERT_TRUE(service.Set3DPosition(s, Vec3{6, 0, -6}, Vec3{0, 0, 0}, 20));
  Render(4410);
  const Levels placed = Rms(Render(22050));
  EXPECT_GT(placed.right, placed.left);

  EXPECT_TRUE(service.Set3D(s, false));
  EXPECT_FALSE(service.Get3D(s));
  Render(4410);
  const Levels after = Rms(Render(22050));
  EXPECT_NEAR(after.left, before.left, before.left * 0.001);
  EXPECT_EQ(after.right, 0);

  // Switching on only marks the sound; the output stays as it is.
  EXPECT_TRUE(service.Set3D(s, true));
  EXPECT_TRUE(service.Get3D(s));
  Render(4410);
  const Levels marked = Rms(Render(22050));
  EXPECT_NEAR(marked.left, before.left, before.left * 0.001);
  EXPECT_EQ(marked.right, 0);
}

// Only sounds made from files are low-passed (a file decoded beforehand too); the filter
// closes with distance and behind.
TEST_F(Effects, TheDirectLowPassFiltersSoundsFromFilesOnly) {
  namespace fs = std::filesystem;
  auto writeWave = [](const fs::path& path, const Wave& w) {
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(w.samples.size() * 4);
    std::ofstream f(path, std::ios::binary);
    f << "RIFF" << u32(36 + bytes) << "WAVE" << "fmt " << u32(16) << u16(1) << u16(2)
      << u32(44100) << u32(44100 * 4) << u16(4) << u16(16) << "data" << u32(bytes);
    f.write(reinterpret_cast<const char*>(w.samples.data()), bytes);
  };
  struct Case {
    double hz;
    double low, high;  // bounds of (file sound level) / (wave sound level)
  } cases[] = {{10000, 0.2, 0.85}, {150, 0.97, 1.03}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    const Wave tone = Sine(c.hz, 44100);
    const fs::path path =
        test_support::ProcessTempDir().File("low_pass.wav");
    writeWave(path, tone);
    Sound fromFile = service.CreateFromFile(path.wstring());
    Sound fromDecoded = service.CreateFromDecodedFile(Wave(path.wstring()));
    fs::remove(path);
    Sound fromWave = service.CreateFromWave(tone);
    ASSERT_FALSE(fromFile.IsEmpty());
    ASSERT_FALSE(fromDecoded.IsEmpty());
    // Behind and at 0.8 of the curve: coefficient 1 − 0.2 − 0.25 = 0.55.
    const Vec3 behind{0, 0, -8};
    Levels level[3];
    Sound* sounds[3] = {&fromFile, &fromWave, &fromDecoded};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(service.Play(*sounds[i], true));
      ASSERT_TRUE(service.Set3DPosition(*sounds[i], behind, Vec3{0, 0, 0}, 10));
      Render(4410);
      level[i] = Rms(Render(22050));
      service.Pause(*sounds[i]);
    }
    ASSERT_GT(level[1].Both(), 50);
    const double ratio = level[0].Both() / level[1].Both();
    EXPECT_GT(ratio, c.low);
    EXPECT_LT(ratio, c.high);
    EXPECT_NEAR(level[2].Both(), level[0].Both(), level[0].Both() * 0.001);

    // Back out of 3D, the file sound's filter opens again.
    ASSERT_TRUE(service.Set3D(fromFile, false));
    ASSERT_TRUE(service.Set3D(fromWave, false));
    for (int i = 0; i < 2; ++i) {
      service.Play(*sounds[i], true);
      Render(4410);
      level[i] = Rms(Render(22050));
      service.Pause(*sounds[i]);
    }
    EXPECT_NEAR(level[0].Both(), level[1].Both(), level[1].Both() * 0.001);
  }
}

TEST_F(Effects, ReverbLeavesATailAfterTheSoundEndsAndNoneWithoutIt) {
  const Wave burst = Sine(600, 4410);  // a tenth of a second
  Sound dry = service.CreateFromWave(burst);
  Sound wet = service.CreateFromWave(burst);
  EXPECT_FALSE(service.SetReverbParameters(wet, ReverbParameters{}));  // reverb is off
  ASSERT_TRUE(service.Play(dry, false));
  const Wave dryOut = Render(44100);
  ASSERT_TRUE(service.Play(wet, false));
  EXPECT_TRUE(service.SetReverb(wet, true));
  EXPECT_TRUE(service.IsReverb(wet));
  const Wave wetOut = Render(44100);

  const size_t afterEnd = 4410 + 2205;  // 50 ms after the burst
  EXPECT_GT(Rms(dryOut).Both(), 1000);
  EXPECT_EQ(Rms(dryOut, afterEnd).Both(), 0);
  EXPECT_GT(Rms(wetOut, afterEnd).Both(), 20);
  EXPECT_FALSE(service.IsPlaying(wet));  // the sound itself has ended

  // Fully wet: during the burst the direct sound is gone, so the output is no copy of it.
  double dot = 0, norm = 0;
  for (size_t i = 0; i < 4410; ++i) {
    dot += double(wetOut.samples[i].left) * dryOut.samples[i].left;
    norm += double(dryOut.samples[i].left) * dryOut.samples[i].left;
  }
  EXPECT_LT(std::fabs(dot / norm), 0.5) << dot / norm;

  // Off again: the next play is dry.
  EXPECT_TRUE(service.SetReverb(wet, false));
  EXPECT_FALSE(service.IsReverb(wet));
  Render(44100 * 2);  // let the old tail die away
  ASSERT_TRUE(service.Play(wet, false));
  EXPECT_EQ(Rms(Render(44100), afterEnd).Both(), 0);
}

TEST_F(Effects, ReverbParametersReachTheEffect) {
  const Wave burst = Sine(600, 4410);
  auto tailAfter = [&](float decayTime) {
    Sound s = service.CreateFromWave(burst);
    service.Play(s, false);
    service.SetReverb(s, true);
    ReverbParameters p;
    p.DecayTime = decayTime;
    EXPECT_TRUE(service.SetReverbParameters(s, p));
    const Wave out = Render(44100 * 2);
    Render(44100 * 12);  // silence before the next measurement
    return Rms(out, 44100).Both();  // the second second
  };
  const double shortTail = tailAfter(0.3f);
  const double longTail = tailAfter(6.0f);
  EXPECT_GT(longTail, 20 * (shortTail + 0.01));
  EXPECT_GT(longTail, 5);

  // Quieter reverb: −3000 mB on the room level against 0 mB.
  auto levelAt = [&](int32_t room) {
    Sound s = service.CreateFromWave(burst);
    service.Play(s, false);
    service.SetReverb(s, true);
    ReverbParameters p;
    p.Room = room;
    service.SetReverbParameters(s, p);
    const double tail = Rms(Render(22050), 4410 + 2205).Both();
    Render(44100 * 4);
    return tail;
  };
  const double loud = levelAt(0), quiet = levelAt(-3000);
  EXPECT_NEAR(quiet / loud, std::pow(10.0, -3000 / 2000.0), 0.01);
}

// The reverb effect of a sound is made on its first play; before that only the flag is kept.
TEST_F(Effects, ReverbAskedForBeforeTheFirstPlayIsOnlyRemembered) {
  Sound s = service.CreateFromWave(Sine(600, 4410));
  EXPECT_TRUE(service.SetReverb(s, true));
  EXPECT_TRUE(service.IsReverb(s));
  EXPECT_TRUE(service.SetReverbParameters(s, ReverbParameters{}));
  ASSERT_TRUE(service.Play(s, false));
  const Wave out = Render(44100);
  EXPECT_GT(Rms(out).Both(), 1000);
  EXPECT_EQ(Rms(out, 4410 + 2205).Both(), 0);
}

}  // namespace
