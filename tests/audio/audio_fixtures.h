#pragma once
// Small fixtures the audio tests make for themselves: WAVE bytes, temporary files, and Ogg
// and mp3 files encoded by the command-line tools the set-up installs.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wave.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace audio_test {

inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutId(std::vector<uint8_t>& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

struct WaveSpec {
  uint32_t fmtSize = 16;
  uint16_t formatTag = 1;
  uint16_t channels = 2;
  uint32_t rate = 22050;
  uint16_t bits = 16;
  int extraChunks = 0;         // "LIST"-like chunks between the format chunk and "data"
  uint32_t extraChunkSize = 5; // odd on purpose: chunk sizes are not padded
  std::vector<uint8_t> data;
  int64_t declaredDataSize = -1;  // -1: the real size
};

// RIFF WAVE bytes laid out as described by `spec`.
inline std::vector<uint8_t> MakeWaveBytes(const WaveSpec& spec) {
  std::vector<uint8_t> b;
  PutId(b, "RIFF");
  PutU32(b, 0);  // patched below
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  PutU32(b, spec.fmtSize);
  PutU16(b, spec.formatTag);
  PutU16(b, spec.channels);
  PutU32(b, spec.rate);
  const uint16_t align = static_cast<uint16_t>(spec.channels * spec.bits / 8);
  PutU32(b, spec.rate * align);
  PutU16(b, align);
  PutU16(b, spec.bits);
  for (uint32_t i = 16; i < spec.fmtSize; ++i) b.push_back(0);
  for (int c = 0; c < spec.extraChunks; ++c) {
    PutId(b, "junk");
    PutU32(b, spec.extraChunkSize);
    for (uint32_t i = 0; i < spec.extraChunkSize; ++i) b.push_back(0xAA);
  }
  PutId(b, "data");
  PutU32(b, spec.declaredDataSize < 0 ? static_cast<uint32_t>(spec.data.size())
                                      : static_cast<uint32_t>(spec.declaredDataSize));
  b.insert(b.end(), spec.data.begin(), spec.data.end());
  const uint32_t riffSize = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  return b;
}

using test_support::TempDir;

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

inline Wave Decode(const std::string& path) { return Wave(W(path)); }

// Runs a shell command quietly; true on exit status 0.
inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A 16-bit stereo WAVE of a sine: `frames` frames at `rate`, left at `frequency`, right at
// twice it, peak `amplitude`.
inline std::vector<uint8_t> SineWaveBytes(uint32_t rate, uint32_t frames, double frequency,
                                          double amplitude) {
  WaveSpec spec;
  spec.rate = rate;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto l = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * frequency * t));
    const auto r = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 2 * frequency * t));
    PutU16(spec.data, static_cast<uint16_t>(l));
    PutU16(spec.data, static_cast<uint16_t>(r));
  }
  return MakeWaveBytes(spec);
}

// Upward zero crossings per second of one channel.
inline double Frequency(const std::vector<WaveSample>& s, uint32_t rate, bool left = true) {
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const int a = left ? s[i - 1].left : s[i - 1].right;
    const int b = left ? s[i].left : s[i].right;
    if (a < 0 && b >= 0) ++crossings;
  }
  return s.empty() ? 0.0 : crossings * static_cast<double>(rate) / static_cast<double>(s.size());
}

inline int Peak(const std::vector<WaveSample>& s, bool left = true) {
  int peak = 0;
  for (const WaveSample& f : s) peak = std::max(peak, std::abs(left ? f.left : f.right));
  return peak;
}

}  // namespace audio_test
