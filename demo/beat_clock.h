#pragma once
// The demo's musical clock. The demo keeps no time of its own: every frame the sample frames
// the soundtrack has played become bars, eighth notes and ticks (1/250 of a beat) at 140
// beats per minute, and that musical time chooses the scene and drives everything in it.
#include <cstdint>

#include "graphics/font.h"

// The clock's four numbers for P sample frames played at rate R. Integer arithmetic, 64 bits,
// truncating division; bar 0 begins 61500 frames before the soundtrack's first frame.
struct BeatTime {
  int32_t bar = 0;
  int32_t eighth = 0;   // 0..7 within the bar
  int32_t barTick = 0;  // ticks since the start of the bar
  int32_t tick = 0;     // ticks since the start of bar 0
};
BeatTime ComputeBeatTime(int64_t played, int32_t rate);

class BeatClock {
 public:
  // The fonts of the info overlay: "M+ 1p light" at sizes 32 and 15.
  BeatClock(FontHandle large, FontHandle small)
      : m_largeFont(std::move(large)), m_smallFont(std::move(small)) {}

  // Recomputes the four numbers from the frames played and the soundtrack's rate.
  void Update(int64_t played, int32_t rate);

  FontHandle m_largeFont;
  FontHandle m_smallFont;
  int32_t m_bar = 0;
  int32_t m_eighth = 0;
  int32_t m_barTick = 0;
  int32_t m_tick = 0;
  bool m_showInfo = false;
};
