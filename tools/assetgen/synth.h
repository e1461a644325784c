// Building blocks of the soundtrack's synthesiser: oscillators, a state-variable filter,
// envelopes, a delay and a reverb. Everything runs on floats at 44 100 Hz and is fully
// deterministic (noise comes from seeded generators).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common.h"

namespace assetgen {
namespace synth {

constexpr int kRate = 44100;

inline double MidiHz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

// Band-limited step correction for naive saw and square waves.
inline float PolyBlep(double t, double dt) {
  if (t < dt) {
    double x = t / dt;
    return float(x + x - x * x - 1);
  }
  if (t > 1 - dt) {
    double x = (t - 1) / dt;
    return float(x * x + x + x + 1);
  }
  return 0;
}

struct Saw {
  double phase = 0;
  float Next(double hz) {
    double dt = hz / kRate;
    float v = float(2 * phase - 1) - PolyBlep(phase, dt);
    phase += dt;
    if (phase >= 1) phase -= 1;
    return v;
  }
};

struct Square {
  double phase = 0;
  float Next(double hz, double width = 0.5) {
    double dt = hz / kRate;
    float v = phase < width ? 1.f : -1.f;
    v += PolyBlep(phase, dt);
    double t2 = phase - width;
    if (t2 < 0) t2 += 1;
    v -= PolyBlep(t2, dt);
    phase += dt;
    if (phase >= 1) phase -= 1;
    return v;
  }
};

struct Sine {
  double phase = 0;
  float Next(double hz) {
    float v = float(std::sin(2 * kPi * phase));
    phase += hz / kRate;
    if (phase >= 1) phase -= 1;
    return v;
  }
};

// Trapezoidal-integrated state-variable filter: stable under fast cutoff sweeps.
struct Svf {
  double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
  void Set(double hz, double q) {
    hz = Clamp(hz, 10.0, kRate * 0.45);
    double g = std::tan(kPi * hz / kRate);
    k = 1 / q;
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  // Returns the low-pass output; band and high are available through the references.
  float Process(float x, float* band = nullptr, float* high = nullptr) {
    double v3 = x - ic2;
    double v1 = a1 * ic1 + a2 * v3;
    double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    if (band) *band = float(v1);
    if (high) *high = float(x - k * v1 - v2);
    return float(v2);
  }
};

// Attack, decay to sustain, release after the note's length; times in seconds.
struct Adsr {
  double a, d, s, r;
  float At(double t, double len) const {
    auto held = [&](double u) {
      if (u < a) return u / a;
      if (u < a + d) return 1 - (1 - s) * (u - a) / d;
      return s;
    };
    if (t < len) return float(held(t));
    double rel = t - len;
    if (rel >= r) return 0;
    return float(held(len) * (1 - rel / r));
  }
};

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0), r(n, 0) {}
  size_t Size() const { return l.size(); }
  void Add(int64_t i, float vl, float vr) {
    if (i < 0 || size_t(i) >= l.size()) return;
    l[size_t(i)] += vl;
    r[size_t(i)] += vr;
  }
  void Mix(const Stereo& o, float gain) {
    for (size_t i = 0; i < l.size(); ++i) {
      l[i] += o.l[i] * gain;
      r[i] += o.r[i] * gain;
    }
  }
};

// Equal-power pan: -1 left .. 1 right.
inline void Pan(float pan, float& gl, float& gr) {
  double a = (pan + 1) * kPi / 4;
  gl = float(std::cos(a));
  gr = float(std::sin(a));
}

// Stereo echo whose repeats alternate sides and darken.
void PingPongDelay(const Stereo& in, Stereo& out, int delaySamples, float feedback, float wet);

// A dense hall: parallel damped combs into series all-passes, per channel, with slightly
// different lengths on the right for width. Adds the wet signal to out.
void Reverb(const Stereo& in, Stereo& out, float wet, float decay, float damping);

}  // namespace synth
}  // namespace assetgen
