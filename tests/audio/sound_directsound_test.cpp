// The fallback sound service: ids, play, pause, positions, speed and volume on a mixer the
// test renders, and on SDL's dummy and disk outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/sound_directsound.h"
#include "support/log_capture.h"
#include "fallback_sound_fixture.h"
#include "support/temp_dir.h"

namespace {

// Plays ramps whose samples reveal their own frame number (frame i holds i + 1 on the left and its
// negative on the right), so both output and positions can be predicted to the frame. In the
// offline tests time passes only when the test calls Render, which returns interleaved left and
// right samples. The tests on SDL outputs run in real time, so they poll with a limit; they pick
// the driver through an environment variable that must be set before Init and that stays set for
// later tests in the process.
TEST_F(OfflineService, TheNullSoundIsTheToneAndCannotBePlayed) {
  const Sound empty;
  const Wave& w = service.GetWave(empty);
  EXPECT_EQ(w.samples.size(), 22050u);
  EXPECT_EQ(w.samplingRate, 44100u);
  EXPECT_EQ(service.GetDeviceBuffer(empty)->GetSize(), 22050u * 4);
  EXPECT_FALSE(service.Play(empty, false));
  EXPECT_FALSE(service.IsPlaying(empty));
  for (int16_t s : Render(2000)) ASSERT_EQ(s, 0);
  EXPECT_EQ(service.GetPosition(empty), 0u);
  EXPECT_EQ(service.GetVolume(empty), 1.0);
  EXPECT_EQ(service.GetSpeed(empty), 1.0);
}

TEST_F(OfflineService, IdsCountUpReleaseIsSilentAndAFailedCreationGivesItsIdBack) {
  // Catches whatever is logged from here on; the last check relies on it to show that neither
  // releasing a sound nor failing to create one writes a line.
  test_support::LogCapture log;
  Sound a = service.CreateFromWave(Ramp(10));
  Sound b = service.CreateFromWave(Ramp(10));
  Sound c = service.CreateFromWave(Ramp(10));
  EXPECT_EQ(a.GetId(), 1u);
  EXPECT_EQ(b.GetId(), 2u);
  EXPECT_EQ(c.GetId(), 3u);
  Sound copy = b;
  // The buffer belongs to the handles jointly: dropping b changes nothing while copy lives, and
  // emptying copy frees it.
  b = Sound();
  EXPECT_NE(service.GetDeviceBuffer(copy), nullptr);  // one handle still holds it
  copy = Sound();
  // Names id 2 and releases nothing.
  const Sound stale(std::make_shared<SoundData>(2, std::weak_ptr<ResourceReleaser>()));
  EXPECT_EQ(service.GetDeviceBuffer(stale), nullptr);

  // An empty wave cannot have a buffer: the handle is empty and the id is handed out again.
  Sound none = service.CreateFromWave(Wave());
  EXPECT_TRUE(none.IsEmpty());
  // The id is 4, not 5, because the failed creation returned its number. Id 2 was released as well
  // but is not reused.
  EXPECT_EQ(service.CreateFromWave(Ramp(10)).GetId(), 4u);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(OfflineService, APlayedSoundComesOutAsItsFramesAndEndsWithItsCursorAtZero) {
  Sound s = service.CreateFromWave(Ramp(100));
  EXPECT_EQ(service.GetPosition(s), 0u);
  ASSERT_TRUE(service.Play(s, false));
  EXPECT_TRUE(service.IsPlaying(s));
  EXPECT_FALSE(service.Play(s, false));  // a playing sound is not restarted
  auto out = Render(40);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(out[2 * i], i + 1);
    ASSERT_EQ(out[2 * i + 1], -(i + 1));
  }
  EXPECT_EQ(service.GetPosition(s), 40u);
  // 60 frames were left and 100 are rendered, so the sound ends partway through this call and its
  // cursor goes back to 0 rather than staying at 100.
  Render(100);
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 0u);
  ASSERT_TRUE(service.Play(s, false));  // from the start again
  EXPECT_EQ(Render(1)[0], 1);
}

TEST_F(OfflineService, ALoopingSoundsPositionStaysBelowItsFrameCount) {
  Sound s = service.CreateFromWave(Ramp(1000));
  ASSERT_TRUE(service.Play(s, true));
  uint64_t highest = 0;
  bool wrapped = false;
  uint64_t last = 0;
  for (int i = 0; i < 50; ++i) {
    // 77 does not divide 1000, so the wrap falls inside a render: twelve calls reach 924 and the
    // thirteenth lands on 1001, reported as 1. After fifty calls 3850 frames have gone by, which
    // leaves 850.
    Render(77);
    const uint64_t p = service.GetPosition(s);
    highest = std::max(highest, p);
    wrapped = wrapped || p < last;
    last = p;
  }
  EXPECT_TRUE(service.IsPlaying(s));
  EXPECT_TRUE(wrapped);
  EXPECT_LT(highest, 1000u);
  EXPECT_EQ(service.GetPosition(s), (50u * 77) % 1000);
}

TEST_F(OfflineService, PauseKeepsTheCursorAndPlayResumesWithTheNewLoopFlag) {
  Sound s = service.CreateFromWave(Ramp(100));
  service.Play(s, false);
  Render(30);
  service.Pause(s);
  EXPECT_FALSE(service.IsPlaying(s));
  // Rendering while paused moves nothing, so the next audible frame is number 30, whose left
  // sample is 31.
  Render(30);
  EXPECT_EQ(service.GetPosition(s), 30u);
  ASSERT_TRUE(service.Play(s, true));
  EXPECT_EQ(Render(1)[0], 31);
  // Runs well past the end of the 100 frames. Had the flag from the first Play been kept, the
  // sound would have stopped here.
  Render(200);
  EXPECT_TRUE(service.IsPlaying(s));  // looping now
}

TEST_F(OfflineService, SetPositionMovesTheCursorAndKeepsPlayingOrPaused) {
  Sound s = service.CreateFromWave(Ramp(1000));
  service.SetPosition(s, 500);
  EXPECT_EQ(service.GetPosition(s), 500u);
  EXPECT_FALSE(service.IsPlaying(s));

  service.Play(s, true);
  Render(10);
  // Frame 100 holds 101 on the left, and rendering that one frame leaves the cursor at 101, the
  // position the refused moves below must keep.
  service.SetPosition(s, 100);
  EXPECT_TRUE(service.IsPlaying(s));
  EXPECT_EQ(Render(1)[0], 101);

  // Past the end: refused, and the sound that was playing stays paused where it was.
  service.SetPosition(s, 1000);
  EXPECT_FALSE(service.IsPlaying(s));
  EXPECT_EQ(service.GetPosition(s), 101u);
  // Cut down to 32 bits this would be 5, a valid position, so the range has to be checked on the
  // full 64-bit value.
  service.SetPosition(s, (uint64_t{1} << 32) + 5);
  EXPECT_EQ(service.GetPosition(s), 101u);

  // Refused for the null sound.
  service.SetPosition(Sound(), 300);
  EXPECT_EQ(service.GetPosition(Sound()), 0u);
}

// The asked volume is clamped to 0 to 1 and stored as the caller gave it, while the device gets
// the curve's value: 0.5 is stored as 0.5 but sent as -3031, which is -30.31 dB. NaN ends up as
// silence, a case a plain clamp can miss because comparisons with NaN are false.
TEST_F(OfflineService, VolumeFollowsTheCurveInHundredthsOfADecibel) {
  struct Case {
    double asked, stored;
    int32_t device;
  } cases[] = {{1.0, 1.0, 0},         {0.75, 0.75, -1044}, {0.5, 0.5, -3031},
               {0.25, 0.25, -5942},   {0.0, 0.0, -10000},  {-2.0, 0.0, -10000},
               {5.0, 1.0, 0},         {NAN, 0.0, -10000}};
  Sound s = service.CreateFromWave(Ramp(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    service.SetVolume(s, c.asked);
    EXPECT_EQ(service.GetVolume(s), c.stored);
    EXPECT_EQ(service.GetDeviceBuffer(s)->GetVolume(), c.device);
  }
  // Refused for the null sound.
  service.SetVolume(Sound(), 0.5);
  EXPECT_EQ(service.GetVolume(Sound()), 1.0);
  EXPECT_EQ(service.GetDeviceBuffer(Sound())->GetVolume(), 0);
}

// The speed is clamped to 0.1 to 2.0 and then multiplied by the wave's own rate, not the output's:
// 0.05 becomes 0.1 and gives 4410 Hz at 44100, while 0.5 on a 22050 Hz wave gives 11025 Hz.
TEST_F(OfflineService, SpeedSetsThePlaybackFrequency) {
  struct Case {
    uint32_t rate;
    double asked, stored;
    uint32_t frequency;
  } cases[] = {{44100, 1.5, 1.5, 66150}, {44100, 0.05, 0.1, 4410}, {44100, 3.0, 2.0, 88200},
               {44100, 1.0, 1.0, 44100}, {22050, 1.0, 1.0, 22050}, {22050, 0.5, 0.5, 11025},
               {44100, 0.0, 0.1, 4410}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz × " << c.asked);
    Sound s = service.CreateFromWave(Ramp(40000, c.rate));
    service.SetSpeed(s, 1.7);  // something else first, so that 1.0 must really go back
    service.SetSpeed(s, c.asked);
    EXPECT_EQ(service.GetSpeed(s), c.stored);
    EXPECT_EQ(service.GetDeviceBuffer(s)->GetFrequency(), c.frequency);
    service.Play(s, false);
    Render(4410);
    // 4410 output frames are a tenth of a second at 44100 Hz, so the cursor moves by a tenth of
    // the frequency: 6615 frames at 66150 Hz, 441 at 4410 Hz. The fastest case reaches 8820, far
    // from the end of the 40000 frames.
    EXPECT_EQ(service.GetPosition(s), 4410u * c.frequency / 44100);
  }
  service.SetSpeed(Sound(), 0.5);
  EXPECT_EQ(service.GetSpeed(Sound()), 1.0);
}

TEST_F(OfflineService, ReverbAnd3DAreNotOffered) {
  Sound s = service.CreateFromWave(Ramp(10));
  EXPECT_FALSE(service.SetReverb(s, true));
  EXPECT_FALSE(service.IsReverb(s));
  EXPECT_FALSE(service.SetReverbParameters(s, ReverbParameters{}));
  EXPECT_FALSE(service.Set3DPosition(s, Vec3{1, 0, 0}, Vec3{0, 0, 0}, 1.0));
  EXPECT_FALSE(service.Set3D(s, true));
  EXPECT_FALSE(service.Get3D(s));
  // The refused calls must also leave no trace: a Doppler shift would show up in the frequency and
  // distance attenuation in the volume.
  EXPECT_EQ(service.GetDeviceBuffer(s)->GetFrequency(), 44100u);
  EXPECT_EQ(service.GetDeviceBuffer(s)->GetVolume(), 0);
}

// --- on a real SDL output ---

TEST(SoundDirectSoundDevice, PlaysOnSdlsDummyOutput) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  CSoundDirectSound service;
  ASSERT_TRUE(service.Init(nullptr));
  Sound s = service.CreateFromWave(Ramp(20000));
  ASSERT_TRUE(service.Play(s, false));
  // Waits up to about five seconds for the first progress. The sound lasts roughly 0.45 s and its
  // position returns to 0 at the end, so the short polling step matters.
  for (int i = 0; i < 500 && service.GetPosition(s) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(service.GetPosition(s), 0u);
}

// SDL's disk driver writes the output stream to a file: a sound played once must appear in it
// frame for frame.
TEST(SoundDirectSoundDevice, TheDiskOutputReceivesTheSoundsFramesExactly) {
  namespace fs = std::filesystem;
  const test_support::TempDir dir("plume_out");
  const fs::path file = dir.File("output.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  {
    // The inner scope destroys the service, and with it the output, before the file is read back.
    CSoundDirectSound service;
    ASSERT_TRUE(service.Init(nullptr));
    // 20000 keeps the ramp within 16 bits, and since it starts at 1 no frame of it has a zero on
    // the left. That lets the search below take the first nonzero sample as the start.
    Sound s = service.CreateFromWave(Ramp(20000));
    ASSERT_TRUE(service.Play(s, false));
    for (int i = 0; i < 1000 && service.IsPlaying(s); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(service.IsPlaying(s));
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<WaveSample> frames(bytes.size() / 4);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
  // Silence until the sound starts, then its frames, then silence again.
  size_t start = 0;
  while (start < frames.size() && frames[start].left == 0) ++start;
  // Guards the indexing below, and also fails when the output was silent throughout or was cut
  // short.
  ASSERT_LE(start + 20000, frames.size());
  for (size_t i = 0; i < 20000; ++i) {
    ASSERT_EQ(frames[start + i].left, static_cast<int16_t>(i + 1)) << i;
    ASSERT_EQ(frames[start + i].right, -static_cast<int16_t>(i + 1)) << i;
  }
  // Anything but zero here would mean that part of the sound was written twice or that it started
  // over.
  for (size_t i = start + 20000; i < frames.size(); ++i) ASSERT_EQ(frames[i].left, 0) << i;
}

TEST(SoundDirectSoundDevice, InitFailsWhenNoOutputCanOpen) {
  // SDL cannot start audio with a driver name it does not know, so Init has to report the failure
  // through its result.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  CSoundDirectSound service;
  EXPECT_FALSE(service.Init(nullptr));
  // Put back because the variable belongs to the whole process, and a later test would otherwise
  // find no output.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
