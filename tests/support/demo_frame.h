#pragma once
// The time of a demo frame drawn at a chosen tick, for tests and benchmarks that draw scenes
// without the beat clock. The bar is the tick's thousands, as the scenes' own tick numbers are
// written (the clock itself counts a few more ticks to a bar at some rates).
#include <cstdint>

#include "demo/frame_time.h"

namespace test_support {

inline FrameTime FrameTimeAt(int32_t tick, int32_t previousTick) {
  FrameTime time;
  time.tick = tick;
  time.bar = tick / 1000;
  time.barTick = tick % 1000;
  time.step = (tick - previousTick) / 6.0;
  return time;
}

}  // namespace test_support
