#pragma once
// The sea at noon (bars 25 to 32): the swell drawn as 4 x 4 tiles whose windows into the
// height and normal maps slide along the map so the waves travel, the wide clouds streaming
// toward the viewer, and the greetings. The frame itself is DrawSeaScene (demo/scenes.h).
#include <array>

#include "demo/sun_state.h"
#include "image/image.h"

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
