#include "demo/beat_clock.h"

namespace {
constexpr int64_t kBeatsPerMinute = 140;
constexpr int64_t kBeatsPerBar = 4;
constexpr int64_t kTicksPerBeat = 250;
constexpr int64_t kLeadInFrames = 61500;  // bar 0 starts this long before the music
}  // namespace

BeatTime ComputeBeatTime(int64_t played, int32_t rate) {
  BeatTime t;
  const int64_t beat = 60 * static_cast<int64_t>(rate) / kBeatsPerMinute;
  const int64_t bar = kBeatsPerBar * beat;
  const int64_t eighth = beat / 2;
  const int64_t tick = beat / kTicksPerBeat;
  // A rate too low for a whole frame per tick has no clock; keep zeros rather than divide by 0.
  if (bar <= 0 || eighth <= 0 || tick <= 0) return t;
  const int64_t p = played + kLeadInFrames;
  const int64_t r = p % bar;
  t.bar = static_cast<int32_t>(p / bar);
  t.eighth = static_cast<int32_t>(r / eighth);
  t.barTick = static_cast<int32_t>(r / tick);
  t.tick = static_cast<int32_t>(p / tick);
  return t;
}

void BeatClock::Update(int64_t played, int32_t rate) {
  BeatTime t = ComputeBeatTime(played, rate);
  m_bar = t.bar;
  m_eighth = t.eighth;
  m_barTick = t.barTick;
  m_tick = t.tick;
}
