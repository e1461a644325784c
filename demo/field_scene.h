#pragma once
// The field, by day with butterflies (bars 9 to 16) and from dusk into a turning starry night
// with shooting stars (bars 17 to 24). The frame itself is DrawFieldScene (demo/scenes.h);
// the pieces of it that are plain numbers live here so they can be checked without a device.
#include <array>

#include "common/math.h"
#include "demo/field_generation.h"

// Where one butterfly's wings are drawn this frame: its position before the frame's move and
// the two wings' rotations about z.
struct WingPose {
  Vec3 position;
  double leftAngle = 0;
  double rightAngle = 0;
};

// One drawn frame of the butterflies at tick T: the poses to draw, then every butterfly moved
// once. Call it only for frames that draw them: the butterflies move a fixed amount each frame
// they are drawn and are never reset, so their flight depends on the frame rate.
using Butterflies = std::array<Butterfly, kButterflyCount>;
void FlutterButterflies(Butterflies& flies, int tick, std::array<WingPose, kButterflyCount>& poses);
