#include "demo/night_sky.h"

#include <algorithm>
#include <cmath>

#include "demo/field_generation.h"

double StarFadeIn(int tick) {
  return std::clamp((tick - 17700) / 2000.0, 0.0, 1.0);
}

Mat4 NightSkyRotation(int tick) {
  const double r = tick * 0.0002;
  const double len = std::sqrt(0.6 * 0.6 + 0.8 * 0.8);
  const Rot3 rot = AxisAngleRotation(0.0, 0.6 / len, 0.8 / len, r);
  // The draw queue multiplies row vectors from the left: p' = p x M, so M holds the
  // rotation's columns in its rows.
  Mat4 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[j][i] = rot.m[i][j];
  return m;
}

size_t ShootingStars(int bar, double r, Vec3 out[kMaxShootingStars]) {
  switch (bar) {
    case 21:
      out[0] = {3.5, -28.0 * r - 1.2, 0.0};
      out[1] = {3.3, -28.0 * r - 0.3, 0.2};
      return 2;
    case 22:
    case 23:
      out[0] = {0.8, 0.6 - 18.0 * r, 0.0};
      out[1] = {1.2, 1.4 - 18.0 * r, 0.0};
      out[2] = {1.6, 3.0 - 18.0 * r, 0.0};
      return 3;
    case 24:
      out[0] = {0.8, 2.0 - 18.0 * r, 0.2};
      out[1] = {1.9, 0.8 - 18.0 * r, -0.2};
      return 2;
    default:
      return 0;
  }
}
