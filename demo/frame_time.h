#pragma once
// The musical time one frame of the demo is drawn at, taken from the beat clock's last update.
#include <cstdint>

struct FrameTime {
  int32_t tick = 0;     // T: ticks since the start of bar 0
  int32_t barTick = 0;  // ticks since the start of the bar
  int32_t bar = 0;      // B: the bar that chooses the scene
  double step = 0;      // (T - previous T) / 6: how far per-frame drifts move this frame
};
