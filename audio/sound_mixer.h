#pragma once
// A small software mixer of sound buffers, the device behind the fallback sound service.
// Every buffer holds interleaved signed 16-bit stereo PCM (4 bytes per frame) at its own
// sampling rate, plays once or loops as a whole, and has a play cursor counted in bytes, a
// volume in hundredths of a decibel and a playback frequency in hertz. The mixer renders the
// playing buffers into 16-bit stereo at one output rate; the platform's audio output calls
// Render from its own thread (platform/sdl_audio_output.h), tests call it directly to run on a
// virtual clock.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace mixer_detail {
struct Core;
struct Voice;
}  // namespace mixer_detail

// Bits of MixBuffer::GetStatus.
constexpr uint32_t kMixStatusPlaying = 0x1;
constexpr uint32_t kMixStatusLooping = 0x4;

// Limits of the buffer controls. A volume of kMixVolumeMin is silence; a frequency of 0 stands
// for the buffer's own sampling rate.
constexpr int32_t kMixVolumeMin = -10000;
constexpr int32_t kMixVolumeMax = 0;
constexpr uint32_t kMixFrequencyMin = 100;
constexpr uint32_t kMixFrequencyMax = 200000;
constexpr uint32_t kMixBufferMinBytes = 4;
constexpr uint32_t kMixBufferMaxBytes = 0x0FFFFFFF;

class MixBuffer {
 public:
  ~MixBuffer();  // stops the buffer and takes it out of its mixer
  MixBuffer(const MixBuffer&) = delete;
  MixBuffer& operator=(const MixBuffer&) = delete;

  uint32_t GetSize() const;        // bytes
  uint32_t GetFormatRate() const;  // the sampling rate the buffer was created with

  // Copies bytes into the buffer at a byte offset; false (nothing written) unless the whole
  // range lies inside the buffer.
  bool Write(uint32_t offset, const void* data, uint32_t bytes);

  // Starts playing from the cursor; the loop flag replaces that of an earlier Play.
  bool Play(bool loop);
  // Stops playing; the cursor stays where it is.
  bool Stop();
  uint32_t GetStatus() const;

  // The cursor is a byte offset below the buffer's size. A buffer that plays once and reaches
  // its end stops with its cursor back at 0; a looping one wraps to 0.
  uint32_t GetCurrentPosition() const;
  // False for an offset at or past the end; offsets are rounded down to a whole frame.
  bool SetCurrentPosition(uint32_t bytes);

  // kMixVolumeMin .. kMixVolumeMax, else false and unchanged.
  bool SetVolume(int32_t hundredthsOfDecibel);
  int32_t GetVolume() const;
  // 0 (the format's own rate) or kMixFrequencyMin .. kMixFrequencyMax, else false.
  bool SetFrequency(uint32_t hertz);
  // The frequency the buffer plays at, in hertz (its format rate when set to 0).
  uint32_t GetFrequency() const;

 private:
  friend class SoundMixer;
  MixBuffer(std::shared_ptr<mixer_detail::Core> core, mixer_detail::Voice* voice);
  std::shared_ptr<mixer_detail::Core> m_core;
  mixer_detail::Voice* m_voice;  // owned by the core
};

class SoundMixer {
 public:
  explicit SoundMixer(uint32_t outputRate);
  ~SoundMixer();
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  uint32_t GetOutputRate() const;

  // A silent, stopped buffer of the given size at the given rate, cursor 0, volume 0 (full
  // level), frequency 0. Null when the size is not a whole number of frames within
  // kMixBufferMinBytes .. kMixBufferMaxBytes or the rate is outside the frequency limits.
  std::unique_ptr<MixBuffer> CreateBuffer(uint32_t samplingRate, uint32_t bytes);

  // Mixes the playing buffers into `frames` interleaved stereo frames and advances them.
  void Render(int16_t* out, size_t frames);

 private:
  std::shared_ptr<mixer_detail::Core> m_core;
};
