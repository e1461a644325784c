// Shared pieces of the asset generator: a float RGBA canvas, small maths helpers, a
// deterministic hash and the gradient noise every texture is built from.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace assetgen {

constexpr double kPi = 3.14159265358979323846;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }
inline Color Mix(const Color& a, const Color& b, float t) {
  return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t), Lerp(a.a, b.a, t)};
}
inline Color Scale(const Color& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
inline Color Add(const Color& a, const Color& b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a}; }
inline double SmoothStep(double e0, double e1, double x) {
  double t = Clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}
inline Color Rgb(int hex, float a = 1) {
  return {((hex >> 16) & 255) / 255.f, ((hex >> 8) & 255) / 255.f, (hex & 255) / 255.f, a};
}

// Straight-alpha float image, row 0 at the top; converted to 8 bits only when written.
struct Canvas {
  int width = 0, height = 0;
  std::vector<Color> px;
  Canvas() = default;
  Canvas(int w, int h, Color fill = {0, 0, 0, 0}) : width(w), height(h), px(size_t(w) * h, fill) {}
  Color& At(int x, int y) { return px[size_t(y) * width + x]; }
  const Color& At(int x, int y) const { return px[size_t(y) * width + x]; }
  // Source-over blend of a straight-alpha colour with coverage k.
  void Blend(int x, int y, const Color& c, float k = 1) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    Color& d = At(x, y);
    float sa = Clamp01(c.a * k);
    float oa = sa + d.a * (1 - sa);
    if (oa <= 0) return;
    d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
    d.a = oa;
  }
  // Bilinear sample with wrap-around, coordinates in pixels.
  Color SampleWrap(double x, double y) const;
};

// 8-bit RGBA pixels (bytes R, G, B, A), the form written to PNG.
struct Rgba8 {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

inline uint8_t ToByte(float v) {
  int i = int(std::floor(Clamp01(v) * 255.f + 0.5f));
  return uint8_t(i);
}
Rgba8 ToRgba8(const Canvas& c);

// Integer hash (a fixed mix of multiplies and shifts) giving well spread 32-bit values.
inline uint32_t Hash(uint32_t x) {
  x ^= x >> 16; x *= 0x7feb352dU; x ^= x >> 15; x *= 0x846ca68bU; x ^= x >> 16;
  return x;
}
inline uint32_t Hash(int x, int y, uint32_t seed) {
  return Hash(uint32_t(x) * 0x9E3779B1U ^ Hash(uint32_t(y) + 0x632BE5ABU * seed + seed));
}
inline uint32_t Hash(int x, int y, int z, uint32_t seed) { return Hash(Hash(x, y, seed) ^ Hash(uint32_t(z) * 0x85EBCA77U)); }
inline float Hash01(int x, int y, uint32_t seed) { return (Hash(x, y, seed) >> 8) * (1.0f / 16777216.0f); }

// Small deterministic generator for scatter work (xorshift64*).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint32_t Next() {
    s ^= s >> 12; s ^= s << 25; s ^= s >> 27;
    return uint32_t((s * 0x2545F4914F6CDD1DULL) >> 32);
  }
  double Uniform() { return Next() * (1.0 / 4294967296.0); }
  double Range(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
};

// Gradient noise in 2D with an optional period (in lattice cells, 0 = none), so tiles can
// wrap seamlessly; output roughly in -1..1.
double Noise2(double x, double y, int periodX, int periodY, uint32_t seed);
// Gradient noise in 3D, for textures laid on a sphere.
double Noise3(double x, double y, double z, uint32_t seed);

// Sum of octaves; the period doubles with the frequency so wrapping survives.
double Fbm2(double x, double y, int octaves, int period, uint32_t seed, double gain = 0.5);
double Fbm3(double x, double y, double z, int octaves, uint32_t seed, double gain = 0.5);
// Ridged octaves: sharp crests where the noise crosses zero.
double Ridged2(double x, double y, int octaves, int period, uint32_t seed);

// Distance from p to the segment ab.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by);

}  // namespace assetgen
