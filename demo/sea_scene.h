#pragma once
// The sea at noon (bars 25 to 32): the swell drawn as 4 x 4 tiles whose windows into the
// height and normal maps slide along the map so the waves travel, the wide clouds streaming
// toward the viewer, and the greetings. The frame itself is DrawSeaScene (demo/scenes.h).
#include <array>
#include <functional>

#include "common/math.h"
#include "demo/sun_state.h"
#include "image/image.h"

struct DemoAssets;

// VS c8 of sea tile l (0..15) at tick T: half the map per tile (scale 0.5), nudged by two
// texels toward the tile's inner edges, and the whole window moved along the map's second
// axis by one map every 6400 ticks.
std::array<double, 4> SeaTileWindow(int tile, int tick);

// The water's sky colours: the horizon (row 256) and the high sky (row 100) of the sea sky
// image, at the column the time of day picks across `columns` (the mountain sky image's
// width). A lookup outside the image (a missing or too small asset) gives a plain noon blue
// instead of reading past the pixels; the result says whether both came from the image.
bool SeaSkyColors(const Image& seaSky, uint32_t columns, int32_t timeOfDay, Color4& horizon,
                  Color4& high);

// The water as both sea scenes draw it: PS c0..c5 and VS c9 of the sea programs (c5.x the
// ripples' fineness: 6 at noon, 3 on the calm morning), the height field on the vertex
// sampler, the normals on stage 1 and the sea sky on stage 2 with the hour in PS c6.x, so the
// far water and the rim fade into exactly what the sky dome shows behind them; then the 16
// tiles, tile l reading the map through VS c8 = window(l).
void DrawSeaTiles(const DemoAssets& assets, const SunState& sun, const Vec3& eye, double ripples,
                  const std::function<std::array<double, 4>(int)>& window);
