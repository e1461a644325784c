#pragma once
// The recorder on the platform's wave input (SDL audio capture unless a test hands in another).
#include <memory>

#include "audio/recorder.h"
#include "platform/sdl_audio_capture.h"

class CRecorder : public IRecorder {
 public:
  CRecorder();
  explicit CRecorder(std::unique_ptr<platform::WaveInput> input);
  ~CRecorder() override;
  CRecorder(const CRecorder&) = delete;
  CRecorder& operator=(const CRecorder&) = delete;

  bool Init() override;
  uint32_t GetFormats() override;
  bool Start(uint32_t format, uint32_t frames) override;
  bool Stop() override;
  bool Repeat() override;
  uint32_t GetRecordedFrames() override;
  const Wave& GetWave() override;
  bool IsFull() override;

 private:
  // Resets, stops and closes the open input.
  void CloseInput();

  std::unique_ptr<platform::WaveInput> m_waveIn;  // open while m_recording
  platform::WaveInHeader m_header;
  platform::WaveInFormat m_format;
  Wave m_wave;
  uint32_t m_formats = 0;
  bool m_recording = false;
};
