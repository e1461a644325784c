#pragma once
// The field's night sky as numbers: how far the stars have faded in, how the whole sky is
// turned, and where the shooting stars of each bar cross it.
#include <cstddef>

#include "common/math.h"

// 0 until tick 17700, rising linearly to 1 at tick 19700.
double StarFadeIn(int tick);

// The slow turn of the night sky at tick T: T x 0.0002 radians about (0, 0.6, 0.8), as the
// matrix the draw queue applies after each instance's own rotation.
Mat4 NightSkyRotation(int tick);

// The rotations (Euler angles for the draw queue) of the shooting-star trails of bar `bar`,
// r being the sky's turn T x 0.0002. Returns how many were written into `out` (0 to 3).
constexpr size_t kMaxShootingStars = 3;
size_t ShootingStars(int bar, double r, Vec3 out[kMaxShootingStars]);
