#pragma once
// The fallback sound service on a mixer that the test renders itself (no device, no clock).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/sound_directsound.h"

// A wave whose frame i holds i + 1 on the left and −(i + 1) on the right.
inline Wave Ramp(uint32_t frames, uint32_t rate = 44100) {
  Wave w;
  w.SetSamplingRate(rate);
  w.samples.resize(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    w.samples[i] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(-static_cast<int>(i + 1))};
  }
  return w;
}

struct OfflineService : ::testing::Test {
  std::shared_ptr<SoundMixer> mixer = std::make_shared<SoundMixer>(44100);
  CSoundDirectSound service{mixer};
  void SetUp() override { ASSERT_TRUE(service.Init(nullptr)); }
  std::vector<int16_t> Render(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    mixer->Render(out.data(), frames);
    return out;
  }
};

