#include "demo/sun_state.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// One pixel as (red, green, blue, alpha) in 0..1; the word is 0xAARRGGBB.
Color4 PixelColor(uint32_t p) {
  return {((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0,
          ((p >> 24) & 0xFF) / 255.0};
}

// The hour's column of a ramp: one column per 169 seconds, so 86400 s lands on column 511.
int32_t HourColumn(int32_t timeOfDay) { return timeOfDay / 169; }

}  // namespace

Vec3 SunState::Direction() const {
  // The sun turns once a day in the x-y plane (down at midnight, +x at six), and the whole
  // orbit is tipped about the x axis by the tilt so that at noon it stands toward -z.
  const double theta = (m_timeOfDay / 86400.0 * kPi) * 2;
  const double phi = m_tilt;
  return Vec3{std::sin(theta), -std::cos(theta) * std::cos(phi), -std::cos(theta) * std::sin(phi)};
}

std::array<double, 4> SunState::Position() const {
  const Vec3 d = Direction();
  return {d.x * m_distance, d.y * m_distance, d.z * m_distance, m_timeOfDay / 86400.0};
}

Color4 SkyImagePixel(const Image& image, int64_t column, int64_t row) {
  if (image.IsEmpty() || image.width == 0 || image.height == 0) return {0, 0, 0, 0};
  // An image smaller than the lookup asks for is read at its nearest edge rather than past
  // its end (a narrow ramp would otherwise wrap into the next row or off the buffer).
  const int64_t x = std::clamp<int64_t>(column, 0, image.width - 1);
  const int64_t y = std::clamp<int64_t>(row, 0, image.height - 1);
  return PixelColor(image.pixels[size_t(y) * image.width + size_t(x)]);
}

Color4 SunState::LightColor() const {
  return SkyImagePixel(m_lightColors, HourColumn(m_timeOfDay), 0);
}

Color4 SunState::SkyColor(const Image& sky) const {
  const int64_t row = static_cast<int64_t>(std::floor(0.4 * sky.height));
  return SkyImagePixel(sky, HourColumn(m_timeOfDay), row);
}

int32_t WrapTimeOfDay(double seconds) {
  // Truncation toward zero first; the guard keeps a wild value from overflowing the cast.
  double t = std::trunc(seconds);
  t = std::clamp(t, -2147483648.0, 2147483647.0);
  int64_t v = static_cast<int64_t>(t);
  if (v < 0) v += 86400;
  if (v > 86400) v %= 86400;
  return static_cast<int32_t>(v);
}
