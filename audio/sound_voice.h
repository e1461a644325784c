#pragma once
// The per-sound record both playback services keep in their maps.
#include <cstdint>
#include <memory>

#include "audio/position_smoother.h"
#include "audio/wave.h"

// Clamps a volume or speed into [lo, hi]. A value that is not a number counts as the lower
// bound: the device refuses such a value and would keep the old one, so storing it would make
// the service report something the device does not play.
inline double ClampOrLow(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// The fallback service's device buffer; that service defines it.
struct SoundBuffer;

struct SoundVoice {
  SoundVoice() = default;
  explicit SoundVoice(Wave w) : wave(std::move(w)) {}
  // Stops and deletes the OpenAL objects it holds (the caller keeps the context current).
  ~SoundVoice();
  SoundVoice(const SoundVoice&) = delete;
  SoundVoice& operator=(const SoundVoice&) = delete;

  Wave wave;

  // OpenAL side (main service). 0 means "none".
  uint32_t source = 0;         // the device voice of this sound
  uint32_t fullBuffer = 0;     // every frame, [0, N)
  uint32_t cutBuffer = 0;      // [0, cutFrames), the first pass of a loop ending before N
  uint32_t loopBuffer = 0;     // the loop region, repeated to last at least about a second
  uint32_t cutFrames = 0;
  uint32_t loopFrames = 0;     // length of what loopBuffer holds
  // The current submission: where in its first buffer it began, how many frames of played
  // buffers were taken off the queue since, and what is still queued.
  bool submitted = false;
  bool submittedLoop = false;
  bool firstQueued = false;    // the first buffer of the submission is still on the queue
  uint32_t firstFrames = 0;    // length of that first buffer
  uint32_t loopEntries = 0;    // loop-buffer entries on the queue
  uint64_t startFrame = 0;
  uint64_t unqueuedFrames = 0;
  bool outputFilter = false;   // created from a file: its output low-pass may be used

  // Effect objects made by SoundEffects (EFX names; 0 = none). SoundEffects deletes them.
  uint32_t reverbEffect = 0;
  uint32_t reverbSlot = 0;
  uint32_t directFilter = 0;

  // Fallback service side.
  std::shared_ptr<SoundBuffer> buffer;

  double volume = 1.0;
  double speed = 1.0;
  uint64_t positionAdvance = 0;
  uint64_t positionRewind = 0;
  uint32_t loopBegin = 0;
  uint32_t loopEnd = 0;
  bool playing = false;
  bool reverbEnabled = false;
  bool enabled3D = false;
  bool loop = false;

  // The position reported while playing, smoothed between the device's mixing steps.
  PositionSmoother smoother;
};
