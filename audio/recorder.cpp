/*
 * Records 16-bit stereo into one buffer handed to the wave input. Start sizes the wave's samples,
 * describes them in the header and queues that header; progress is then read back from the
 * header's atomic byte count. Init has to run first, because Start accepts only formats it found.
 * m_recording marks an open input, which Stop or the destructor closes.
 */
#include <limits>
#include <new>

#include "common/log.h"
#include "audio/recorder_service.h"

namespace {

uint32_t RateOfFormat(uint32_t format) {
  if (format == platform::kWaveFormat11kStereo16) return 11025;
  if (format == platform::kWaveFormat22kStereo16) return 22050;
  return 44100;
}

}  // namespace

CRecorder::CRecorder() : CRecorder(platform::CreateSdlWaveInput()) {}

CRecorder::CRecorder(std::unique_ptr<platform::WaveInput> input) : m_waveIn(std::move(input)) {}

CRecorder::~CRecorder() {
  if (m_recording) CloseInput();
}

bool CRecorder::Init() {
  m_formats = m_waveIn->GetFormats();
  return true;
}

uint32_t CRecorder::GetFormats() { return m_formats; }

bool CRecorder::Start(uint32_t format, uint32_t frames) {
  // m_formats is 0 until Init has run, so a Start before it is refused here.
  if (m_recording || (format & m_formats) == 0) return false;
  // The header counts bytes in 32 bits; a longer buffer could not be described to the device.
  if (frames > std::numeric_limits<uint32_t>::max() / 4) return false;

  const uint32_t rate = m_wave.SetSamplingRate(RateOfFormat(format));
  try {
    m_wave.samples.resize(frames);  // new frames are zero, older ones keep their values
  } catch (const std::bad_alloc&) {
    return false;
  }

  m_format = platform::WaveInFormat{};
  m_format.samplesPerSecond = rate;
  m_format.averageBytesPerSecond = 4 * rate;
  // Taken after the resize, which may move the samples. Because Start refuses to run while
  // recording, the pointer stays valid as long as the input is open.
  m_header.data = m_wave.samples.data();
  // Two 16-bit channels make 4 bytes a frame, so 1000 frames give 4000 bytes.
  m_header.bufferLength = frames * 4;
  m_header.bytesRecorded.store(0);
  m_header.user = 0;
  m_header.flags.store(0);

  if (m_waveIn->Open(m_format) != platform::kWaveInOk) return false;
  if (m_waveIn->PrepareHeader(&m_header) != platform::kWaveInOk) {
    // Leaving the input open here would keep the device busy with nobody to close it.
    m_waveIn->Close();
    return false;
  }
  m_waveIn->AddBuffer(&m_header);
  m_waveIn->Start();
  m_recording = true;
  return true;
}

bool CRecorder::Stop() {
  if (m_recording) CloseInput();
  m_recording = false;
  return true;
}

bool CRecorder::Repeat() {
  if (!m_recording) return false;
  // A failure from here on leaves m_recording set, so Stop or the destructor still closes the
  // input.
  if (m_waveIn->Reset() != platform::kWaveInOk) {
    Log::Fail(L"CRecorder::Repeat Repeat waveInReset");
    return false;
  }
  if (m_waveIn->PrepareHeader(&m_header) != platform::kWaveInOk) {
    Log::Fail(L"CRecorder::Repeat waveInPrepareHeader");
    return false;
  }
  m_waveIn->AddBuffer(&m_header);
  if (m_waveIn->Start() != platform::kWaveInOk) {
    Log::Fail(L"CRecorder::Repeat waveInStart");
    return false;
  }
  return true;
}

uint32_t CRecorder::GetRecordedFrames() { return m_header.bytesRecorded.load() / 4; }

const Wave& CRecorder::GetWave() { return m_wave; }

// A buffer started with 0 frames counts as full at once.
bool CRecorder::IsFull() { return m_wave.samples.size() == GetRecordedFrames(); }

void CRecorder::CloseInput() {
  m_waveIn->Reset();
  m_waveIn->Stop();
  m_waveIn->Close();
}
