#include "demo/random_source.h"

RandomSource::RandomSource(uint32_t seed) : m_engine(5489u) { m_engine.seed(seed); }

int32_t RandomSource::NextInt(int32_t lo, int32_t hi) {
  if (lo == hi) return lo;
  const uint32_t d = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
  if (d == 0xFFFFFFFFu) return static_cast<int32_t>(static_cast<uint32_t>(lo) + Next());
  // Divide the output range into d + 1 equal buckets and redraw what falls past the last one,
  // so every value is equally likely.
  const uint32_t buckets = d + 1;
  uint32_t k = 0xFFFFFFFFu / buckets;
  if (0xFFFFFFFFu % buckets == d) ++k;
  uint32_t v;
  do {
    v = Next() / k;
  } while (v > d);
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + v);
}

double RandomSource::NextDouble(double lo, double hi) {
  const double w = hi - lo;
  double r;
  do {
    r = lo + (static_cast<double>(Next()) * (1.0 / 4294967296.0)) * w;
  } while (!(r < hi));
  return r;
}

float RandomSource::NextFloat(float lo, float hi) {
  const double w = static_cast<double>(hi) - static_cast<double>(lo);
  float r;
  // Rounding to single precision can land on hi even when the double did not; draw again then.
  do {
    r = static_cast<float>(static_cast<double>(lo) +
                           (static_cast<double>(Next()) * (1.0 / 4294967296.0)) * w);
  } while (!(r < hi));
  return r;
}
