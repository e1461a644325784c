#include "audio/wave.h"

#include <cmath>

// UNFINISHED: the file readers are being written; every file gives the empty wave for now.
Wave::Wave(const std::wstring&) {}

uint32_t Wave::SetSamplingRate(uint32_t rate) {
  if (rate == 0) return samplingRate;
  if (rate < kMinRate) rate = kMinRate;
  if (rate >= kMaxRate) rate = kMaxRate;
  samplingRate = rate;
  return samplingRate;
}

Wave Wave::MakeTone(double frequency) {
  Wave w;
  w.samples.resize(22050);
  for (size_t i = 0; i < w.samples.size(); ++i) {
    const double v = std::sin(static_cast<double>(i) * frequency * (1.0 / 44100.0) * M_PI * 2.0);
    const int16_t s = static_cast<int16_t>(v * 32767.0);
    w.samples[i] = {s, s};
  }
  return w;
}
