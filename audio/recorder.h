#pragma once
// The engine's recording service: one buffer of a fixed number of frames, filled once from the
// default sound input; Repeat fills the same buffer again from its start.
#include <cstdint>

#include "audio/wave.h"

class IRecorder {
 public:
  virtual ~IRecorder() = default;
  virtual bool Init() = 0;
  // Format flags the default input reports (platform/sdl_audio_capture.h: kWaveFormat…).
  virtual uint32_t GetFormats() = 0;
  // Starts recording `frames` frames of 16-bit stereo at the rate the flag names.
  virtual bool Start(uint32_t format, uint32_t frames) = 0;
  virtual bool Stop() = 0;
  virtual bool Repeat() = 0;
  virtual uint32_t GetRecordedFrames() = 0;
  virtual const Wave& GetWave() = 0;
  virtual bool IsFull() = 0;
};
