#pragma once
// Sound input of the recorder: 16-bit stereo PCM at a chosen rate, recorded by the device on its
// own thread straight into a buffer that the caller owns and describes with a header. The calls
// and their order follow the classic wave-input model (open, prepare a header, add it, start;
// reset hands the buffer back; stop; close); each returns 0 on success or a non-zero error code.
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

// Supported-format flags, one per rate, channel count and sample size.
constexpr uint32_t kWaveFormat11kMono8 = 0x1;
constexpr uint32_t kWaveFormat11kStereo8 = 0x2;
constexpr uint32_t kWaveFormat11kMono16 = 0x4;
constexpr uint32_t kWaveFormat11kStereo16 = 0x8;
constexpr uint32_t kWaveFormat22kMono8 = 0x10;
constexpr uint32_t kWaveFormat22kStereo8 = 0x20;
constexpr uint32_t kWaveFormat22kMono16 = 0x40;
constexpr uint32_t kWaveFormat22kStereo16 = 0x80;
constexpr uint32_t kWaveFormat44kMono8 = 0x100;
constexpr uint32_t kWaveFormat44kStereo8 = 0x200;
constexpr uint32_t kWaveFormat44kMono16 = 0x400;
constexpr uint32_t kWaveFormat44kStereo16 = 0x800;
constexpr uint32_t kWaveFormat48kMono8 = 0x1000;
constexpr uint32_t kWaveFormat48kStereo8 = 0x2000;
constexpr uint32_t kWaveFormat48kMono16 = 0x4000;
constexpr uint32_t kWaveFormat48kStereo16 = 0x8000;
constexpr uint32_t kWaveFormat96kMono8 = 0x10000;
constexpr uint32_t kWaveFormat96kStereo8 = 0x20000;
constexpr uint32_t kWaveFormat96kMono16 = 0x40000;
constexpr uint32_t kWaveFormat96kStereo16 = 0x80000;
constexpr uint32_t kWaveFormatAll = 0xFFFFF;

// Error codes of the wave-input calls.
constexpr int kWaveInOk = 0;
constexpr int kWaveInError = 1;         // unspecified device failure
constexpr int kWaveInNoDevice = 2;      // nothing to record from, or the device is not open
constexpr int kWaveInBadFormat = 3;     // the format cannot be recorded
constexpr int kWaveInUnprepared = 4;    // the header was not prepared
constexpr int kWaveInStillQueued = 5;   // the header is still in the device's queue
constexpr int kWaveInBadHeader = 6;     // no data or a length that is not whole frames

// Bits of WaveInHeader::flags, written by the input.
constexpr uint32_t kWaveHeaderDone = 0x1;      // the device has handed the buffer back
constexpr uint32_t kWaveHeaderPrepared = 0x2;
constexpr uint32_t kWaveHeaderQueued = 0x10;

// The recording format: always 16-bit stereo PCM here, 4 bytes per frame.
struct WaveInFormat {
  uint16_t channels = 2;
  uint32_t samplesPerSecond = 44100;
  uint32_t averageBytesPerSecond = 4 * 44100;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
};

struct WaveInHeader {
  void* data = nullptr;
  uint32_t bufferLength = 0;                  // bytes
  std::atomic<uint32_t> bytesRecorded{0};     // written by the device's thread
  uintptr_t user = 0;
  std::atomic<uint32_t> flags{0};
};

class WaveInput {
 public:
  virtual ~WaveInput() = default;
  // Format flags of the default input device; 0 when there is none.
  virtual uint32_t GetFormats() = 0;
  virtual int Open(const WaveInFormat& format) = 0;
  virtual int PrepareHeader(WaveInHeader* header) = 0;
  // Queues the buffer; recording into it begins at its start with bytesRecorded 0.
  virtual int AddBuffer(WaveInHeader* header) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  // Stops recording and hands every queued buffer back (done, with what it holds).
  virtual int Reset() = 0;
  virtual int Close() = 0;
};

// The default capture device through SDL audio (also its "dummy" and "disk" drivers).
std::unique_ptr<WaveInput> CreateSdlWaveInput();

}  // namespace platform
