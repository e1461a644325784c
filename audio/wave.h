#pragma once
// The engine's in-memory PCM container: interleaved signed 16-bit stereo frames and a rate.
#include <cstdint>
#include <string>
#include <vector>

// One stereo frame. An array of these is byte for byte interleaved little-endian 16-bit
// stereo PCM, left first; the playback services hand it to the device unchanged.
struct WaveSample {
  int16_t left = 0;
  int16_t right = 0;
};
static_assert(sizeof(WaveSample) == 4, "WaveSample must stay a packed stereo frame");

class Wave {
 public:
  static constexpr uint32_t kDefaultRate = 44100;
  static constexpr uint32_t kMinRate = 4000;
  static constexpr uint32_t kMaxRate = 192000;

  Wave() = default;
  // Decodes a RIFF WAVE, Ogg Vorbis or mp3 file. Never fails outward: the result may be empty.
  explicit Wave(const std::wstring& path);

  // 0 keeps the current rate; other values are clamped to [kMinRate, kMaxRate].
  // Returns the rate now held.
  uint32_t SetSamplingRate(uint32_t rate);

  // Half a second (22050 frames at 44100 Hz) of a sine at the given frequency, both channels.
  static Wave MakeTone(double frequency);

  bool IsEmpty() const { return samples.empty(); }
  size_t FrameCount() const { return samples.size(); }

  std::vector<WaveSample> samples;
  uint32_t samplingRate = kDefaultRate;
};
