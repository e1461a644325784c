#pragma once
// One sun for every scene: its direction and position from the time of day and the tilt, and
// the light and sky colours of the hour read from colour ramps (x = time of day).
#include <array>
#include <cstdint>

#include "common/math.h"
#include "image/image.h"

// A colour as four components in 0..1 (red, green, blue, alpha), ready for a shader register.
using Color4 = std::array<double, 4>;

struct SunState {
  int32_t m_timeOfDay = 0;  // seconds since midnight, 0..86400
  double m_distance = 500.0;
  double m_tilt = -1.0;  // radians
  Image m_lightColors;   // data/Sun/lightPower.png

  // Unit vector toward the sun.
  Vec3 Direction() const;
  // Direction x m_distance, and the day fraction as the fourth component.
  std::array<double, 4> Position() const;
  // Column m_timeOfDay / 169 of the light-colour ramp's first row.
  Color4 LightColor() const;
  // Column m_timeOfDay / 169 of row floor(0.4 x height) of a sky image.
  Color4 SkyColor(const Image& sky) const;
};

// The time-of-day rule of the timeline: truncate toward zero, then wrap a negative value once
// by 86400 and reduce a value above 86400 modulo 86400 (86400 itself stays).
int32_t WrapTimeOfDay(double seconds);

// The pixel at (column, row) of an image as a colour; a lookup past the image's edge reads
// the nearest edge pixel, and an empty image reads as (0, 0, 0, 0).
Color4 SkyImagePixel(const Image& image, int64_t column, int64_t row);
