// The handle's operations reach the engine's sound service, as the demo uses them.
#include <gtest/gtest.h>

#include "app/engine.h"
#include "audio/sound_xaudio2.h"
#include "audio_fixtures.h"
#include "support/log_capture.h"

using namespace audio_test;

// Runs each test against an engine whose sound service renders only on request. Handles reach the
// service through g_engine, which points at the fixture's own m_slot. m_service is a non-owning
// pointer to that same service, used to move time forward.
class SoundHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    auto sound = std::make_unique<CSoundXAudio2>(SoundDeviceKind::Offline);
    ASSERT_TRUE(sound->Init(nullptr));
    // Taken before the move, which leaves the local pointer null.
    m_service = sound.get();
    m_slot->m_sound = std::move(sound);
  }
  void TearDown() override {
    // Destroys the engine and the service it owns, so m_service dangles from here. Clearing
    // g_engine matters to SoundHandleWithoutEngine, which requires it to be null.
    m_slot.reset();
    g_engine = nullptr;
  }
  std::unique_ptr<Engine> m_slot;
  CSoundXAudio2* m_service = nullptr;
};

TEST_F(SoundHandle, TheDemosUseOfASoundtrack) {
  TempDir dir;
  WriteFile(dir.FileString("track.wav"), SineWaveBytes(32000, 16000, 400.0, 9000.0));
  ASSERT_TRUE(Shell("lame --quiet -b 128 " + dir.FileString("track.wav") + " " + dir.FileString("track.mp3")));

  Sound track(W(dir.FileString("track.mp3")));
  ASSERT_FALSE(track.IsEmpty());
  EXPECT_EQ(track.GetId(), 1u);
  EXPECT_EQ(track.GetWave().samplingRate, 32000u);
  EXPECT_EQ(track.GetWave().samples.size(), 16000u);

  ASSERT_TRUE(track.Play(false));
  m_service->RenderFrames(44100 / 4);  // the device runs at 44100: a quarter second
  EXPECT_TRUE(track.IsPlaying());
  // 32000 Hz played at 44100: the mixer's fixed-point step lands within a frame of 8000.
  EXPECT_NEAR(static_cast<double>(track.GetPosition()), 8000.0, 1.0);
  // These 22050 device frames would cover 16000 source frames, but only about 8000 remain, so the
  // track ends and its position returns to 0.
  m_service->RenderFrames(44100 / 2);
  EXPECT_FALSE(track.IsPlaying());  // the demo's signal to finish
  EXPECT_EQ(track.GetPosition(), 0u);

  // The remaining forwards.
  track.SetVolume(0.3);
  track.SetSpeed(1.5);
  EXPECT_DOUBLE_EQ(track.GetVolume(), 0.3);
  EXPECT_DOUBLE_EQ(track.GetSpeed(), 1.5);
  track.SetPosition(1000);
  EXPECT_EQ(track.GetPosition(), 1000u);
  track.Pause();
  EXPECT_FALSE(track.IsReverb());
  EXPECT_FALSE(track.Get3D());

  test_support::LogCapture log;
  // Overwriting the only handle releases the sound, and the capture opened just before sees that
  // one line.
  track = Sound();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"[info] サウンド (id: 1) を破棄しました。\n"});
}

TEST_F(SoundHandle, MissingSoundtrackIsTheNullTone) {
  Sound track(L"data/no-such-track.mp3");
  EXPECT_TRUE(track.IsEmpty());
  EXPECT_EQ(track.GetWave().samples.size(), 22050u);
  ASSERT_TRUE(track.Play(false));
  // Exactly the tone's length, so it has just ended.
  m_service->RenderFrames(22050);
  EXPECT_FALSE(track.IsPlaying());
}

TEST(SoundHandleWithoutEngine, DoesNothing) {
  ASSERT_EQ(g_engine, nullptr);
  Sound s(L"whatever.wav");
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_FALSE(s.Play(true));
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_EQ(s.GetPosition(), 0u);
  // With no service to supply the null tone, the wave is empty.
  EXPECT_TRUE(s.GetWave().IsEmpty());
}
