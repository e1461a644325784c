/*
 * Mixes any number of 16-bit stereo buffers into one output stream, resampling each by linear
 * interpolation. CreateBuffer adds a voice to the shared core and returns a MixBuffer that
 * controls it; Render then adds the playing voices into a float accumulator and converts the sum
 * to 16 bits. Engine calls and rendering meet only in the core, so its mutex guards the state that
 * changes after creation.
 */
#include "audio/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <vector>

namespace mixer_detail {

// The cursor counts in steps of 1 / (output rate) of a frame: each output frame adds the
// buffer's frequency, so any ratio of the two advances it exactly, without drift.
struct Voice {
  std::vector<int16_t> samples;  // interleaved left, right
  uint32_t frames = 0;
  uint32_t rate = 0;
  // In units of 1 / outputRate of a frame: at 44100 output, frame 2 is 88200, and a 22050 Hz voice
  // advances half a frame per output frame.
  uint64_t position = 0;
  bool playing = false;
  bool looping = false;
  int32_t volume = kMixVolumeMax;
  uint32_t frequency = 0;
};

// Held jointly by the mixer and its buffers, so a buffer may outlive the mixer. The voices sit in
// a list because each MixBuffer keeps a raw pointer to its own, which must survive other
// insertions and removals.
struct Core {
  explicit Core(uint32_t rate) : outputRate(rate) {}
  std::mutex mutex;  // the output thread renders while the engine changes buffers
  std::list<Voice> voices;
  uint32_t outputRate;
  std::vector<float> accumulator;
};

}  // namespace mixer_detail

using mixer_detail::Core;
using mixer_detail::Voice;

namespace {

// A factor of ten per 2000 units, so -600 gives about 0.5; the minimum is exact silence.
float GainOf(int32_t hundredthsOfDecibel) {
  if (hundredthsOfDecibel <= kMixVolumeMin) return 0.0f;
  return static_cast<float>(std::pow(10.0, hundredthsOfDecibel / 2000.0));
}

// Adds one voice into the accumulator; returns when the frames are done or a voice that
// plays once has reached its end.
void MixVoice(Voice& v, uint32_t outputRate, float* acc, size_t frames) {
  const float gain = GainOf(v.volume);
  const uint64_t step = v.frequency != 0 ? v.frequency : v.rate;
  // Needs 64 bits: three seconds at 44100 Hz on a 44100 output already exceed 32.
  const uint64_t end = static_cast<uint64_t>(v.frames) * outputRate;
  const float scale = 1.0f / static_cast<float>(outputRate);
  const int16_t* s = v.samples.data();
  for (size_t n = 0; n < frames; ++n) {
    const uint32_t i = static_cast<uint32_t>(v.position / outputRate);
    const float frac = static_cast<float>(v.position % outputRate) * scale;
    uint32_t next = i + 1;
    // The last frame blends into the first when looping; otherwise it is its own neighbour, which
    // keeps the read inside the samples.
    if (next >= v.frames) next = v.looping ? 0 : i;
    const float l = s[2 * i] + (s[2 * next] - s[2 * i]) * frac;
    const float r = s[2 * i + 1] + (s[2 * next + 1] - s[2 * i + 1]) * frac;
    acc[2 * n] += l * gain;
    acc[2 * n + 1] += r * gain;
    v.position += step;
    if (v.position >= end) {
      if (v.looping) {
        // Keeps the overshoot so that the loop stays in time: with end 176400, position 192000
        // becomes 15600.
        v.position %= end;
      } else {
        v.playing = false;
        // Rewound, so the next Play starts from the beginning.
        v.position = 0;
        return;
      }
    }
  }
}

}  // namespace

MixBuffer::MixBuffer(std::shared_ptr<Core> core, Voice* voice)
    : m_core(std::move(core)), m_voice(voice) {}

MixBuffer::~MixBuffer() {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->voices.remove_if([this](const Voice& v) { return &v == m_voice; });
}

uint32_t MixBuffer::GetSize() const { return m_voice->frames * 4; }

uint32_t MixBuffer::GetFormatRate() const { return m_voice->rate; }

bool MixBuffer::Write(uint32_t offset, const void* data, uint32_t bytes) {
  const uint64_t size = GetSize();
  // Summed in 64 bits so a large offset cannot wrap past the check.
  if (static_cast<uint64_t>(offset) + bytes > size) return false;
  std::lock_guard<std::mutex> lock(m_core->mutex);
  std::memcpy(reinterpret_cast<uint8_t*>(m_voice->samples.data()) + offset, data, bytes);
  return true;
}

bool MixBuffer::Play(bool loop) {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  // The cursor is left alone, so playback resumes where Stop left it.
  m_voice->playing = true;
  m_voice->looping = loop;
  return true;
}

bool MixBuffer::Stop() {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_voice->playing = false;
  return true;
}

uint32_t MixBuffer::GetStatus() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  uint32_t status = 0;
  if (m_voice->playing) {
    status |= kMixStatusPlaying;
    if (m_voice->looping) status |= kMixStatusLooping;
  }
  return status;
}

uint32_t MixBuffer::GetCurrentPosition() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return static_cast<uint32_t>(m_voice->position / m_core->outputRate) * 4;
}

bool MixBuffer::SetCurrentPosition(uint32_t bytes) {
  // MixVoice reads a frame before testing for the end, so the cursor must stay below it.
  if (bytes >= GetSize()) return false;
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_voice->position = static_cast<uint64_t>(bytes / 4) * m_core->outputRate;
  return true;
}

bool MixBuffer::SetVolume(int32_t hundredthsOfDecibel) {
  if (hundredthsOfDecibel < kMixVolumeMin || hundredthsOfDecibel > kMixVolumeMax) return false;
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_voice->volume = hundredthsOfDecibel;
  return true;
}

int32_t MixBuffer::GetVolume() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_voice->volume;
}

bool MixBuffer::SetFrequency(uint32_t hertz) {
  // Zero skips the range check because it selects the format's own rate.
  if (hertz != 0 && (hertz < kMixFrequencyMin || hertz > kMixFrequencyMax)) return false;
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_voice->frequency = hertz;
  return true;
}

uint32_t MixBuffer::GetFrequency() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_voice->frequency != 0 ? m_voice->frequency : m_voice->rate;
}

SoundMixer::SoundMixer(uint32_t outputRate)
    : m_core(std::make_shared<Core>(std::clamp(outputRate, kMixFrequencyMin, kMixFrequencyMax))) {}

SoundMixer::~SoundMixer() = default;

uint32_t SoundMixer::GetOutputRate() const { return m_core->outputRate; }

std::unique_ptr<MixBuffer> SoundMixer::CreateBuffer(uint32_t samplingRate, uint32_t bytes) {
  if (bytes < kMixBufferMinBytes || bytes > kMixBufferMaxBytes || bytes % 4 != 0) return nullptr;
  if (samplingRate < kMixFrequencyMin || samplingRate > kMixFrequencyMax) return nullptr;
  Voice voice;
  voice.frames = bytes / 4;
  voice.rate = samplingRate;
  try {
    // Zero-filled, so frames not yet written play as silence.
    voice.samples.assign(static_cast<size_t>(voice.frames) * 2, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->voices.push_back(std::move(voice));
  return std::unique_ptr<MixBuffer>(new MixBuffer(m_core, &m_core->voices.back()));
}

void SoundMixer::Render(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  std::vector<float>& acc = m_core->accumulator;
  acc.assign(frames * 2, 0.0f);
  for (Voice& v : m_core->voices) {
    if (v.playing) MixVoice(v, m_core->outputRate, acc.data(), frames);
  }
  for (size_t i = 0; i < frames * 2; ++i) {
    const float x = std::nearbyint(acc[i]);
    // Clamped only after summing: 30000 + 10000 - 10000 stays 30000, while 40000 becomes 32767.
    out[i] = static_cast<int16_t>(std::clamp(x, -32768.0f, 32767.0f));
  }
}
