#pragma once
// The play position of a sound as a smooth clock. Audio devices mix ahead in periods (1024
// frames here, about 23 ms), and a voice's played-frame count moves only when a period has
// been mixed: read once per displayed frame at 60 fps, it stands still every third frame, and
// anything timed by it (the demo's whole picture) stutters.
//
// While a sound plays, the smoother reports a position that runs on with a monotonic clock
// at the voice's rate, held inside the last mixed period: never past the device's count (what
// has been mixed), never more than a period behind it, and never backwards. In every other
// state (created, paused, ended) and right after a start or a seek it reports the device's
// count exactly.
#include <cstdint>

class PositionSmoother {
 public:
  // `period`: the device's mixing step in frames of the sound, the most the reported position
  // may trail the device's count.
  explicit PositionSmoother(uint32_t period = 1024) : m_period(period) {}

  void SetPeriod(uint32_t period) { m_period = period; }

  // A playing sound: `counted` frames mixed, `framesPerSecond` the rate the sound advances at
  // (its sampling rate times its speed), `now` the monotonic clock in seconds.
  uint64_t Playing(uint64_t counted, double framesPerSecond, double now);
  // Any other state, or right after a start or a seek: the count as it is; the next playing
  // read starts from it.
  uint64_t Exact(uint64_t counted);
  // Playback starts (or resumes) now at `frame`, the exact position the sound stands at. The
  // device may mix a period ahead at once; the reported position runs from here with the clock.
  void Start(uint64_t frame, double now);
  // Forgets the clock (a pause or a seek): the next playing read starts from the count.
  void Restart() { m_running = false; }

  // Seconds on the steady clock, for the services.
  static double SteadySeconds();

 private:
  uint32_t m_period;
  bool m_running = false;
  uint64_t m_lastCounted = 0;
  uint64_t m_lastReported = 0;
  double m_anchorFrame = 0;  // the position the clock ran from ...
  double m_anchorTime = 0;   // ... and when
  double m_lastTime = 0;
};
