/*
 * Records sound through an SDL capture device into buffers that the caller owns. Headers pass
 * through a queue: the caller prepares and adds them, SDL's audio thread fills the front one, and
 * the flags tell the caller when it is done. Queue changes on the caller's side are made under the
 * device lock, which SDL also holds while it runs the callback. Open must succeed before the other
 * calls except GetFormats, and Close wants an empty queue, so Reset normally comes before it.
 */
#include "platform/sdl_audio_capture.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/sdl_audio_output.h"

namespace platform {
namespace {

class SdlWaveInput : public WaveInput {
 public:
  // Headers still queued are marked done before the device goes away, so they must outlive this
  // object.
  ~SdlWaveInput() override {
    if (m_device != 0) {
      Reset();
      SDL_CloseAudioDevice(m_device);
    }
  }

  uint32_t GetFormats() override {
    // A short-lived subsystem of its own lets this query work before Open.
    SdlAudioSubsystem subsystem;
    if (!subsystem.IsReady()) return 0;
    // SDL converts any rate and sample format to what the device records, so one capture
    // device offers every format; -1 means SDL cannot count the devices but may open one.
    const int count = SDL_GetNumAudioDevices(1);
    return count != 0 ? kWaveFormatAll : 0;
  }

  int Open(const WaveInFormat& format) override {
    if (m_device != 0) return kWaveInError;
    // A frame is 2 channels of 2 bytes, hence the block size of 4; averageBytesPerSecond is not
    // looked at.
    if (format.channels != 2 || format.bitsPerSample != 16 || format.blockAlign != 4 ||
        format.samplesPerSecond == 0) {
      return kWaveInBadFormat;
    }
    // Held locally until the device is open, so that each failure path gives the audio subsystem
    // back on return.
    auto subsystem = std::make_unique<SdlAudioSubsystem>();
    if (!subsystem->IsReady()) return kWaveInNoDevice;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSecond);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlWaveInput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts, so the buffer gets exactly the format asked for.
    m_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (m_device == 0) return kWaveInNoDevice;
    m_subsystem = std::move(subsystem);
    return kWaveInOk;
  }

  int PrepareHeader(WaveInHeader* header) override {
    if (m_device == 0) return kWaveInNoDevice;
    // Whole frames only: 4096 bytes pass as 1024 frames, while 4098 would end in the middle of
    // one.
    if (!header || !header->data || header->bufferLength == 0 || header->bufferLength % 4 != 0) {
      return kWaveInBadHeader;
    }
    if (header->flags.load() & kWaveHeaderQueued) return kWaveInStillQueued;
    header->flags.fetch_or(kWaveHeaderPrepared);
    return kWaveInOk;
  }

  int AddBuffer(WaveInHeader* header) override {
    if (m_device == 0) return kWaveInNoDevice;
    if (!header) return kWaveInBadHeader;
    const uint32_t flags = header->flags.load();
    if (!(flags & kWaveHeaderPrepared)) return kWaveInUnprepared;
    if (flags & kWaveHeaderQueued) return kWaveInStillQueued;
    SDL_LockAudioDevice(m_device);
    header->bytesRecorded.store(0);
    // One store clears done and sets queued, so a polling caller cannot see both at once. The
    // prepared bit stays, so a header handed back can be added again without preparing it anew.
    header->flags.store((flags & ~kWaveHeaderDone) | kWaveHeaderQueued);
    m_queue.push_back(header);
    SDL_UnlockAudioDevice(m_device);
    return kWaveInOk;
  }

  int Start() override {
    if (m_device == 0) return kWaveInNoDevice;
    SDL_PauseAudioDevice(m_device, 0);
    return kWaveInOk;
  }

  // Stopping hands back the buffer being filled if it holds anything; empty buffers stay
  // queued for the next start.
  int Stop() override {
    if (m_device == 0) return kWaveInNoDevice;
    SDL_PauseAudioDevice(m_device, 1);
    SDL_LockAudioDevice(m_device);
    // Only the front buffer can be partly filled, because the callback moves on only when it is
    // full.
    if (!m_queue.empty() && m_queue.front()->bytesRecorded.load() > 0) {
      HandBack(m_queue.front());
      m_queue.pop_front();
    }
    SDL_UnlockAudioDevice(m_device);
    return kWaveInOk;
  }

  int Reset() override {
    if (m_device == 0) return kWaveInNoDevice;
    SDL_PauseAudioDevice(m_device, 1);
    SDL_LockAudioDevice(m_device);
    for (WaveInHeader* header : m_queue) HandBack(header);
    m_queue.clear();
    SDL_UnlockAudioDevice(m_device);
    return kWaveInOk;
  }

  int Close() override {
    if (m_device == 0) return kWaveInNoDevice;
    // Stop may leave empty buffers queued; after it, Reset is still needed before this succeeds.
    if (!m_queue.empty()) return kWaveInStillQueued;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
    m_subsystem.reset();
    return kWaveInOk;
  }

 private:
  static void HandBack(WaveInHeader* header) {
    const uint32_t flags = header->flags.load();
    header->flags.store((flags & ~kWaveHeaderQueued) | kWaveHeaderDone);
  }

  // SDL's audio thread, with the device lock held.
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlWaveInput*>(user);
    size_t left = static_cast<size_t>(len);
    while (left > 0 && !self->m_queue.empty()) {
      WaveInHeader* header = self->m_queue.front();
      const uint32_t recorded = header->bytesRecorded.load();
      // Copies what fits. With a 6000-byte buffer and blocks of 4096 bytes, the second block gives
      // it 1904 bytes, and the other 2192 go to the next buffer, or are dropped when none is
      // queued.
      const size_t n = std::min<size_t>(left, header->bufferLength - recorded);
      std::memcpy(static_cast<uint8_t*>(header->data) + recorded, stream, n);
      header->bytesRecorded.store(recorded + static_cast<uint32_t>(n));
      stream += n;
      left -= n;
      if (recorded + n == header->bufferLength) {
        // The byte count is stored before the done flag, so whoever sees the flag also finds the
        // final count.
        HandBack(header);
        self->m_queue.pop_front();
      }
    }
  }

  std::unique_ptr<SdlAudioSubsystem> m_subsystem;
  SDL_AudioDeviceID m_device = 0;
  // Not owned; the front is the buffer being filled.
  std::deque<WaveInHeader*> m_queue;
};

}  // namespace

std::unique_ptr<WaveInput> CreateSdlWaveInput() { return std::make_unique<SdlWaveInput>(); }

}  // namespace platform
