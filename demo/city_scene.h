#pragma once
// The two city scenes: a hazy morning over calm water where, in the last bars, a whole city
// rises far off at the horizon; then the endless city streaming toward the camera through a
// whole day and night, with stars and light trails turning overhead, the credits and the
// title. The frames themselves are DrawCityMorningScene and DrawCityDayScene (demo/scenes.h);
// the numbers they are made of are here so they can be checked on their own.
#include <array>
#include <cstddef>

#include "common/math.h"
#include "demo/credits.h"
#include "demo/sun_state.h"
#include "image/image.h"

// What the city-day frame keeps from one frame to the next besides the conveyor: the text
// buffers of the credits and the one-character string of a scrambled letter, so that typing
// and scrambling allocate nothing per frame.
struct CityDayState {
  credits::ClosingTexts texts;
  credits::SpritePainter painter;
};

// The city's colours for the hour: S, the sea sky image's pixel at `row` and the column the
// time of day picks across `columns` (the mountain sky image's width), all four channels;
// and F, S moved 85 % of the way toward a grey of 0.4 with an alpha of 0: the haze the far
// city fades into.
struct CityColors {
  Color4 sky;   // S
  Color4 haze;  // F
};
CityColors CityColorsAt(const Image& seaSky, uint32_t columns, int32_t timeOfDay, int64_t row);

// Where the rising city of the morning stands at the tick: far off toward the horizon, its
// base coming up from y = -250 at tick 39000 to -50 at tick 41000.
Vec3 RisingCityPosition(int tick);
// Whether the rising city is drawn at all.
inline bool RisingCityShown(int tick) { return tick > 39000; }

// VS c8 of morning sea tile l (0..15): the sea scene's windows, both offsets moved by the
// scroll o = (A1 + A2) / 128 instead of the sea's fixed quarter and its tick slide.
std::array<double, 4> MorningSeaWindow(int tile, double scroll);

// The rotations of the six light trails at the tick (the night sky's turn r = T x 0.0002);
// none from tick 69000 on. Returns how many were written.
constexpr size_t kTrailCount = 6;
size_t TrailRotations(int tick, Vec3 out[kTrailCount]);

// Where a city tile on conveyor point (x, z) is drawn: far tiles sink below the horizon.
Vec3 CityTilePosition(double x, double z);
