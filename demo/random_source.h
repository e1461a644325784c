#pragma once
// Seeded random sources for everything the demo scatters. Each source is a 32-bit Mersenne
// Twister plus one range; the draws are our own arithmetic rather than the standard
// distributions, whose results differ between standard libraries, so every build scatters the
// same stars, grass and buildings from the same seeds.
#include <cstdint>
#include <random>

class RandomSource {
 public:
  // Seeds the engine (the default seed first, then this one: the end state is the same).
  explicit RandomSource(uint32_t seed = 5489u);

  // The next tempered 32-bit output.
  uint32_t Next() { return m_engine(); }

  // Uniform integer in [lo, hi], both included. lo == hi draws nothing.
  int32_t NextInt(int32_t lo, int32_t hi);
  // Uniform real in [lo, hi), hi excluded, in double or single precision.
  double NextDouble(double lo, double hi);
  float NextFloat(float lo, float hi);

 private:
  std::mt19937 m_engine;
};

// A source with its range attached, for the scatter steps that draw one quantity repeatedly.
template <typename T>
class RandomRange;

template <>
class RandomRange<int32_t> {
 public:
  RandomRange(uint32_t seed, int32_t lo, int32_t hi) : m_source(seed), m_lo(lo), m_hi(hi) {}
  int32_t operator()() { return m_source.NextInt(m_lo, m_hi); }

 private:
  RandomSource m_source;
  int32_t m_lo, m_hi;
};

template <>
class RandomRange<double> {
 public:
  RandomRange(uint32_t seed, double lo, double hi) : m_source(seed), m_lo(lo), m_hi(hi) {}
  double operator()() { return m_source.NextDouble(m_lo, m_hi); }

 private:
  RandomSource m_source;
  double m_lo, m_hi;
};

template <>
class RandomRange<float> {
 public:
  RandomRange(uint32_t seed, float lo, float hi) : m_source(seed), m_lo(lo), m_hi(hi) {}
  float operator()() { return m_source.NextFloat(m_lo, m_hi); }

 private:
  RandomSource m_source;
  float m_lo, m_hi;
};
