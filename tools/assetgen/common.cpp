/*
 * Rounds float canvases to bytes, reads them with wrap-around, and computes the noise that
 * textures are drawn from. The octave sums call the lattice noise once per octave, and that noise
 * hashes the corners of a cell into gradients and blends their dot products. No function keeps
 * state between calls, so equal arguments give equal results on whichever thread a job runs.
 */
#include "common.h"

namespace assetgen {

Rgba8 ToRgba8(const Canvas& c) {
  Rgba8 out;
  out.width = c.width;
  out.height = c.height;
  out.bytes.resize(size_t(c.width) * c.height * 4);
  for (size_t i = 0; i < c.px.size(); ++i) {
    out.bytes[i * 4 + 0] = ToByte(c.px[i].r);
    out.bytes[i * 4 + 1] = ToByte(c.px[i].g);
    out.bytes[i * 4 + 2] = ToByte(c.px[i].b);
    out.bytes[i * 4 + 3] = ToByte(c.px[i].a);
  }
  return out;
}

// Whole coordinates land exactly on a pixel, with no half-pixel shift. On a canvas 256 wide, x =
// -0.25 floors to -1 and tx becomes 0.75, so column 255 gets a quarter of the weight and column 0
// the rest. The canvas must not be empty, since the wrap divides by its size.
Color Canvas::SampleWrap(double x, double y) const {
  double fx = std::floor(x), fy = std::floor(y);
  double tx = x - fx, ty = y - fy;
  auto wrap = [](long v, int n) { long m = v % n; return int(m < 0 ? m + n : m); };
  int x0 = wrap(long(fx), width), x1 = wrap(long(fx) + 1, width);
  int y0 = wrap(long(fy), height), y1 = wrap(long(fy) + 1, height);
  Color a = Mix(At(x0, y0), At(x1, y0), float(tx));
  Color b = Mix(At(x0, y1), At(x1, y1), float(tx));
  return Mix(a, b, float(ty));
}

namespace {

// The slope and curvature are zero at t = 0 and t = 1, so neighbouring cells join without visible
// creases.
inline double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// C++ remainders keep the sign of the dividend: with period 8, -1 % 8 is -1 and must be lifted to
// 7.
inline int Wrap(int v, int period) {
  if (period <= 0) return v;
  int m = v % period;
  return m < 0 ? m + period : m;
}

inline double Grad2(int ix, int iy, uint32_t seed, double dx, double dy) {
  // Sixteen evenly spaced unit directions avoid the axis bias of a square gradient set.
  double a = (Hash(ix, iy, seed) & 15) * (kPi / 8);
  return std::cos(a) * dx + std::sin(a) * dy;
}

inline double Grad3(int ix, int iy, int iz, uint32_t seed, double dx, double dy, double dz) {
  switch (Hash(ix, iy, iz, seed) % 12) {
    case 0: return dx + dy;
    case 1: return -dx + dy;
    case 2: return dx - dy;
    case 3: return -dx - dy;
    case 4: return dx + dz;
    case 5: return -dx + dz;
    case 6: return dx - dz;
    case 7: return -dx - dz;
    case 8: return dy + dz;
    case 9: return -dy + dz;
    case 10: return dy - dz;
    default: return -dy - dz;
  }
}

}  // namespace

double Noise2(double x, double y, int periodX, int periodY, uint32_t seed) {
  double fx = std::floor(x), fy = std::floor(y);
  int ix = int(fx), iy = int(fy);
  double dx = x - fx, dy = y - fy;
  // Only the hashed indices wrap, while dx and dy stay relative to the real cell. With period 8,
  // the right corners of cell 7 use the gradients of column 0, which closes the seam.
  int x0 = Wrap(ix, periodX), x1 = Wrap(ix + 1, periodX);
  int y0 = Wrap(iy, periodY), y1 = Wrap(iy + 1, periodY);
  double n00 = Grad2(x0, y0, seed, dx, dy);
  double n10 = Grad2(x1, y0, seed, dx - 1, dy);
  double n01 = Grad2(x0, y1, seed, dx, dy - 1);
  double n11 = Grad2(x1, y1, seed, dx - 1, dy - 1);
  double u = Fade(dx), v = Fade(dy);
  double a = n00 + (n10 - n00) * u;
  double b = n01 + (n11 - n01) * u;
  // Unit gradients peak near 0.707 in 2D; 1.4 stretches that to about 0.99.
  return (a + (b - a) * v) * 1.4;
}

double Noise3(double x, double y, double z, uint32_t seed) {
  double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  int ix = int(fx), iy = int(fy), iz = int(fz);
  double dx = x - fx, dy = y - fy, dz = z - fz;
  double u = Fade(dx), v = Fade(dy), w = Fade(dz);
  double c[2][2][2];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int d = 0; d < 2; ++d) c[a][b][d] = Grad3(ix + a, iy + b, iz + d, seed, dx - a, dy - b, dz - d);
  auto l = [](double p, double q, double t) { return p + (q - p) * t; };
  double x00 = l(c[0][0][0], c[1][0][0], u), x10 = l(c[0][1][0], c[1][1][0], u);
  double x01 = l(c[0][0][1], c[1][0][1], u), x11 = l(c[0][1][1], c[1][1][1], u);
  return l(l(x00, x10, v), l(x01, x11, v), w);
}

// Dividing by the summed amplitudes keeps the range independent of the octave count: three octaves
// at gain 0.5 divide by 1.75. At least one octave is needed, or this is 0 / 0.
double Fbm2(double x, double y, int octaves, int period, uint32_t seed, double gain) {
  double sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * Noise2(x, y, period, period, seed + 101u * o);
    norm += amp;
    amp *= gain;
    x *= 2; y *= 2;
    if (period > 0) period *= 2;
  }
  return sum / norm;
}

double Fbm3(double x, double y, double z, int octaves, uint32_t seed, double gain) {
  double sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * Noise3(x, y, z, seed + 101u * o);
    norm += amp;
    amp *= gain;
    x *= 2; y *= 2; z *= 2;
  }
  return sum / norm;
}

double Ridged2(double x, double y, int octaves, int period, uint32_t seed) {
  // Each octave is weighted by the previous one, so fine ridges sit on the big crests and
  // the valleys stay smooth.
  double sum = 0, amp = 0.5, weight = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    double n = 1 - std::fabs(Noise2(x, y, period, period, seed + 131u * o));
    n *= n;
    n *= weight;
    // n already carries the previous weight, so a low value damps the finer octaves after it. An n
    // of 0.5 passes on 0.8; from 0.625 up the weight is 1.
    weight = Clamp(n * 1.6, 0.0, 1.0);
    sum += n * amp;
    norm += amp;
    amp *= 0.5;
    x *= 2; y *= 2;
    if (period > 0) period *= 2;
  }
  return sum / norm;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  double vx = bx - ax, vy = by - ay;
  double len2 = vx * vx + vy * vy;
  // A segment of zero length is treated as the point a, which avoids dividing by zero.
  double t = len2 > 0 ? Clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0, 1.0) : 0.0;
  double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace assetgen
