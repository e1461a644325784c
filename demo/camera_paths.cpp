#include "demo/camera_paths.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A roll of r: the up vector leans toward +x by r and stays of unit length.
Vec3 RolledUp(double r) {
  const double n = std::sqrt(r * r + 1);
  return Vec3{r / n, 1 / n, 0};
}

}  // namespace

void MountainCamera(Camera& camera, int tick) {
  const double T = tick;
  if (tick < 4999) {
    // A slow arc around the range, rising as it goes.
    const double u = (T - 1000) / 4000;
    camera.eye = Vec3{540 * std::sin(u) - 50, 40 * u + 140, 460 * std::cos(u) - 50};
    camera.target = Vec3{-100, 0, -100};
  } else {
    // The cut: a level track along the southern edge, looking across the peaks.
    const double v = (T - 5000) / 4000;
    camera.eye = Vec3{200 - 360 * v, 100, 430};
    // 166.66666666666669 is one step above the nearest double to 500 / 3; the track keeps it.
    camera.target = Vec3{166.66666666666669 - 300 * v, 100, 380};
  }
}

void FieldDayCamera(Camera& camera, int tick) {
  const double k = (tick - 9000.0) / 8000;
  camera.eye = Vec3{340 - 300 * k, 50 - 15 * k, 340 - 300 * k};
  camera.target = Vec3{camera.eye.x - 30, camera.eye.y + 2, camera.eye.z - 30};
}

void FieldNightCamera(Camera& camera, int tick) {
  const double b = (tick - 17000.0) / 8000;
  const double theta = kPi * b * 0.5 * 1.6;
  const double g = 40 - 100 * b;
  camera.eye = Vec3{g, 35, g};
  camera.target = Vec3{g - 20 + 40 * std::cos(theta), 35 + 15 * std::sin(theta), g + 40 * std::cos(theta)};
}

void SeaCamera(Camera& camera, int tick) {
  const double t = (tick - 25000.0) / 8000;
  Vec3 base{0, 192, 320};
  if (tick > 32000) {
    const double e = (tick - 32000.0) / 1000;
    base.y = 192 - 62 * e;
  }
  const double s = 8 * std::sin(6.7 * kPi * t);
  camera.eye = Vec3{base.x, base.y + s, base.z};
  camera.target = Vec3{base.x, base.y + s - 6, base.z - 30};
  camera.up = RolledUp(0.05 * std::pow(t, 30));
}

void CityMorningCamera(Camera& camera, int tick, CameraHeights& heights) {
  heights.morning *= 0.98;
  const double h = heights.morning;
  const double b = (tick - 33000.0) / 8000;
  const double s = std::sin(4 * kPi * b - 1.8);
  camera.eye = Vec3{-338 - 10 * s, h + 40, 338 + 10 * s};
  camera.target = Vec3{-308 - 10 * s, h + 30 + 30 * std::pow(b, 30), 308 + 10 * s};
  camera.up = RolledUp(-0.2 * s);
}

void CityDayCamera(Camera& camera, int tick, CameraHeights& heights) {
  heights.day *= 0.98;
  const double h = heights.day;
  const double s = std::sin((tick - 41000.0) / 8000 * kPi);
  camera.eye = Vec3{40 * s, h + 70, 260};
  camera.target = Vec3{0, 70 - 0.1 * h, 60};
  camera.up = RolledUp(-0.2 * s);
}
