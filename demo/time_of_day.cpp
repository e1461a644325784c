#include <cmath>

#include "demo/sun_state.h"

int32_t WrapTimeOfDay(double seconds) {
  // Far outside a day (a tick long past the piece's end) the value no longer fits 32 bits;
  // the wrap is done in 64 bits so it stays a time of day.
  int64_t s = static_cast<int64_t>(std::trunc(seconds));
  if (s < 0) s += 86400;
  if (s > 86400) s %= 86400;
  return static_cast<int32_t>(s);
}
