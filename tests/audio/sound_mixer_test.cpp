// The fallback sound service's software mixer: buffers, loops, cursors, frequency, volume
// and clipping, rendered by the test itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/sound_mixer.h"

namespace {


// Renders interleaved stereo, two samples per frame. The output is prefilled with 12345 so that a
// sample the mixer fails to write cannot pass for silence.
std::vector<int16_t> Render(SoundMixer& mixer, size_t frames) {
  std::vector<int16_t> out(frames * 2, 12345);
  mixer.Render(out.data(), frames);
  return out;
}

// A buffer whose frame i holds (i + 1) × step on the left and its negative on the right.
std::unique_ptr<MixBuffer> Ramp(SoundMixer& mixer, uint32_t rate, uint32_t frames, int step) {
  // A frame is two 16-bit samples, hence 4 bytes. Callers keep frames × step within int16_t, for
  // example 50 × 100 = 5000.
  auto buffer = mixer.CreateBuffer(rate, frames * 4);
  std::vector<int16_t> pcm(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    pcm[2 * i] = static_cast<int16_t>((i + 1) * step);
    pcm[2 * i + 1] = static_cast<int16_t>(-static_cast<int>(i + 1) * step);
  }
  EXPECT_TRUE(buffer->Write(0, pcm.data(), frames * 4));
  return buffer;
}

TEST(SoundMixer, BuffersMustBeWholeFramesWithinTheLimits) {
  SoundMixer mixer(44100);
  // Accepted sizes are non-zero multiples of 4, with 0x0FFFFFFC passing and 0x10000000 refused.
  // Rates run from 100 to 200000 inclusive, and each limit is tried on both sides.
  struct Case {
    uint32_t rate, bytes;
    bool ok;
  } cases[] = {{44100, 0, false},     {44100, 2, false},        {44100, 6, false},
               {44100, 4, true},      {99, 400, false},         {100, 400, true},
               {200000, 400, true},   {200001, 400, false},     {22050, 0x0FFFFFFC, true},
               {22050, 0x10000000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.bytes << " bytes");
    auto b = mixer.CreateBuffer(c.rate, c.bytes);
    ASSERT_EQ(b != nullptr, c.ok);
    if (b) {
      EXPECT_EQ(b->GetSize(), c.bytes);
      EXPECT_EQ(b->GetFormatRate(), c.rate);
      EXPECT_EQ(b->GetStatus(), 0u);
      EXPECT_EQ(b->GetCurrentPosition(), 0u);
      EXPECT_EQ(b->GetVolume(), 0);
      EXPECT_EQ(b->GetFrequency(), c.rate);
    }
  }
}

TEST(SoundMixer, WritesOutsideTheBufferAreRefused) {
  SoundMixer mixer(44100);
  auto b = mixer.CreateBuffer(44100, 16);
  const uint8_t bytes[20] = {};
  // 12 + 4 ends exactly at the buffer's 16 bytes, while 13 + 4 would pass the end by one.
  EXPECT_TRUE(b->Write(12, bytes, 4));
  EXPECT_FALSE(b->Write(13, bytes, 4));
  EXPECT_FALSE(b->Write(0, bytes, 20));
  // In 32 bits this offset plus 2 wraps round to 1, so a bounds check on the plain sum would
  // wrongly accept it.
  EXPECT_FALSE(b->Write(0xFFFFFFFF, bytes, 2));
}

TEST(SoundMixer, ABufferPlayedOnceComesOutUnchangedThenStopsAtCursorZero) {
  SoundMixer mixer(44100);
  auto b = Ramp(mixer, 44100, 100, 10);
  ASSERT_TRUE(b->Play(false));
  EXPECT_EQ(b->GetStatus(), kMixStatusPlaying);
  auto out = Render(mixer, 60);
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(out[2 * i], (i + 1) * 10) << i;
    ASSERT_EQ(out[2 * i + 1], -(i + 1) * 10) << i;
  }
  // The cursor counts bytes, not frames: 60 frames are 240 bytes.
  EXPECT_EQ(b->GetCurrentPosition(), 60u * 4);
  // Only 40 of the 100 frames remain, holding 610 to 1000. The other 20 output frames must be
  // written as zeros, and reaching the end resets the cursor.
  out = Render(mixer, 60);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(out[2 * i], (i + 61) * 10) << i;
  for (int i = 40; i < 60; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  EXPECT_EQ(b->GetStatus(), 0u);
  EXPECT_EQ(b->GetCurrentPosition(), 0u);
}

TEST(SoundMixer, ALoopingBufferRepeatsWholeAndItsCursorWraps) {
  SoundMixer mixer(44100);
  auto b = Ramp(mixer, 44100, 50, 100);
  ASSERT_TRUE(b->Play(true));
  EXPECT_EQ(b->GetStatus(), kMixStatusPlaying | kMixStatusLooping);
  // 170 frames are three passes of 50 plus 20, so the cursor ends at byte 80. The modulo check
  // also shows that no frame is dropped or doubled at the seam.
  auto out = Render(mixer, 170);
  for (int i = 0; i < 170; ++i) ASSERT_EQ(out[2 * i], (i % 50 + 1) * 100) << i;
  EXPECT_EQ(b->GetCurrentPosition(), 20u * 4);
  EXPECT_NE(b->GetStatus() & kMixStatusPlaying, 0u);
}

TEST(SoundMixer, StopKeepsTheCursorAndPlayResumesThere) {
  SoundMixer mixer(44100);
  auto b = Ramp(mixer, 44100, 100, 10);
  b->Play(false);
  Render(mixer, 30);
  ASSERT_TRUE(b->Stop());
  EXPECT_EQ(b->GetStatus(), 0u);
  auto silent = Render(mixer, 10);
  for (int16_t s : silent) ASSERT_EQ(s, 0);
  EXPECT_EQ(b->GetCurrentPosition(), 30u * 4);
  b->Play(false);
  auto out = Render(mixer, 1);
  // Frames 0 to 29 were heard before the stop, so the next is frame 30, which holds 31 × 10.
  EXPECT_EQ(out[0], 310);
}

TEST(SoundMixer, TheCursorMovesOnlyInsideTheBufferAndToWholeFrames) {
  SoundMixer mixer(44100);
  auto b = Ramp(mixer, 44100, 100, 10);
  // Byte 203 lies inside frame 50 and is rounded down to that frame's start, byte 200.
  EXPECT_TRUE(b->SetCurrentPosition(50 * 4 + 3));
  EXPECT_EQ(b->GetCurrentPosition(), 50u * 4);
  // The buffer is 400 bytes long, so 400 is the first offset outside it. A refused move leaves the
  // cursor where it was.
  EXPECT_FALSE(b->SetCurrentPosition(400));
  EXPECT_FALSE(b->SetCurrentPosition(0xFFFFFFFF));
  EXPECT_EQ(b->GetCurrentPosition(), 50u * 4);
  b->Play(false);
  EXPECT_EQ(Render(mixer, 1)[0], 510);
}

TEST(SoundMixer, VolumeIsHundredthsOfADecibelAndTheMinimumIsSilence) {
  // Gain is 10^(volume / 2000), so -2000 gives 0.1 and turns 20000 into 2000. The lowest value,
  // -10000, is expected to give zero.
  struct Case {
    int32_t volume;
    double gain;
  } cases[] = {{0, 1.0}, {-600, std::pow(10.0, -0.3)}, {-2000, 0.1}, {-6000, 0.001},
               {-10000, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    SoundMixer mixer(44100);
    auto b = mixer.CreateBuffer(44100, 400);
    std::vector<int16_t> pcm(200, 20000);
    b->Write(0, pcm.data(), 400);
    ASSERT_TRUE(b->SetVolume(c.volume));
    EXPECT_EQ(b->GetVolume(), c.volume);
    b->Play(false);
    auto out = Render(mixer, 10);
    // Index 10 is the left sample of frame 5; all the input samples are equal, so the choice of
    // frame does not matter. The tolerance leaves room for rounding to a whole sample.
    EXPECT_NEAR(out[10], 20000 * c.gain, 0.6);
  }
  SoundMixer mixer(44100);
  auto b = mixer.CreateBuffer(44100, 400);
  // One step beyond either end of the range is refused, and the volume stays at 0.
  EXPECT_FALSE(b->SetVolume(1));
  EXPECT_FALSE(b->SetVolume(-10001));
  EXPECT_EQ(b->GetVolume(), 0);
}

TEST(SoundMixer, FrequencySetsHowFastTheCursorRuns) {
  // The cursor advances 1000 × frequency / 44100 frames, so 66150 gives 1500. A frequency of 0
  // selects the buffer's own rate, which is why 22050 with 0 gives 500.
  struct Case {
    uint32_t bufferRate, frequency;
    uint32_t framesAfter1000;  // cursor after 1000 output frames at 44100 Hz
  } cases[] = {{44100, 0, 1000},     {22050, 0, 500},      {44100, 22050, 500},
               {22050, 44100, 1000}, {44100, 66150, 1500}, {44100, 4410, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bufferRate << " Hz at " << c.frequency);
    SoundMixer mixer(44100);
    // 4000 frames are more than the fastest case consumes, so the cursor cannot reach the end and
    // go back to 0.
    auto b = mixer.CreateBuffer(c.bufferRate, 4 * 4000);
    ASSERT_TRUE(b->SetFrequency(c.frequency));
    EXPECT_EQ(b->GetFrequency(), c.frequency ? c.frequency : c.bufferRate);
    b->Play(false);
    Render(mixer, 1000);
    EXPECT_EQ(b->GetCurrentPosition(), c.framesAfter1000 * 4);
  }
  SoundMixer mixer(44100);
  auto b = mixer.CreateBuffer(44100, 400);
  // The same limits as for a buffer's rate at creation, and a refusal keeps the current frequency.
  EXPECT_FALSE(b->SetFrequency(99));
  EXPECT_FALSE(b->SetFrequency(200001));
  EXPECT_EQ(b->GetFrequency(), 44100u);
}

TEST(SoundMixer, HalfSpeedInterpolatesBetweenFrames) {
  SoundMixer mixer(44100);
  auto b = Ramp(mixer, 44100, 10, 100);
  b->SetFrequency(22050);
  b->Play(false);
  auto out = Render(mixer, 6);
  // Each output frame advances half a source frame, so every second value is the mean of its
  // neighbours: 150 lies between 100 and 200.
  const int16_t expected[] = {100, 150, 200, 250, 300, 350};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
}

TEST(SoundMixer, BuffersAddUpAndClipAndADestroyedBufferLeavesTheMix) {
  SoundMixer mixer(44100);
  auto a = mixer.CreateBuffer(44100, 400);
  auto b = mixer.CreateBuffer(44100, 400);
  std::vector<int16_t> loud(200, 32000), quiet(200, 1000);
  a->Write(0, loud.data(), 400);
  b->Write(0, quiet.data(), 400);
  a->Play(true);
  b->Play(true);
  // The sum 32000 + 1000 = 33000 exceeds the 16-bit maximum, so it must clip rather than wrap to a
  // negative sample.
  EXPECT_EQ(Render(mixer, 1)[0], 32767);
  a->SetVolume(-2000);
  // Volume applies to each buffer before the sum: 32000 × 0.1 + 1000 = 4200.
  EXPECT_EQ(Render(mixer, 1)[0], 4200);
  // The buffer is destroyed while still playing, so the mixer must no longer read it; only the
  // quiet one is left.
  a.reset();
  EXPECT_EQ(Render(mixer, 1)[0], 1000);
}

}  // namespace
