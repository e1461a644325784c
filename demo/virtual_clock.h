#pragma once
// The sound's offline device as the clock of a run that makes files: every displayed frame
// mixes exactly rate / fps frames of sound (the remainder carried from frame to frame), and
// nothing waits for real time, so every run gives the same frames however slow the renderer.
#include <cstdint>
#include <memory>

#include "audio/wave.h"

class CSoundXAudio2;

class VirtualClock {
 public:
  // Null when the engine's sound service is not on the offline device.
  static std::unique_ptr<VirtualClock> FromEngine(int fps);
  VirtualClock(CSoundXAudio2& sound, int fps);

  // Mixes the next frame's sound and returns it.
  Wave Advance();
  uint32_t Rate() const { return m_rate; }
  // Sound frames mixed for the first n displayed frames.
  static uint64_t FramesBefore(uint64_t n, uint32_t rate, int fps);

 private:
  CSoundXAudio2& m_sound;
  uint32_t m_rate;
  int m_fps;
  uint64_t m_advanced = 0;  // displayed frames whose sound has been mixed
};
