#pragma once
// The lens flare at the sun's point on screen: nine streaks that turn with the sun's screen
// position and, when asked, four ghost discs along the line through the screen centre.
#include <cstdint>
#include <vector>

#include "common/math.h"
#include "common/resource_handle.h"

struct SunState;

struct FlareArguments {
  bool ghosts = false;
  double intensity = 1;  // 0..1: the streaks' alpha is intensity x 40
};

FlareArguments MountainFlare(int tick);
FlareArguments FieldFlare(int tick);
FlareArguments SeaFlare(int tick);
FlareArguments CityMorningFlare(int bar);
FlareArguments CityDayFlare(int tick);

// One 2D quad of the flare: a disc (texture drawn scaled by `scale`, centred) or a streak
// (scaled by (sx, sy) and turned by `angle` radians about its centre).
struct FlareSprite {
  bool streak = false;
  int texture = 0;  // flare0 .. flare3
  double x = 0, y = 0;
  double scale = 0;
  double angle = 0, sx = 0, sy = 0;
  uint32_t color = 0;  // 0xAARRGGBB
};

// The quads of the flare, in drawing order, for the sun's projected point (pixels and depth)
// in a window of width x height; none when the sun is off screen or behind the camera.
std::vector<FlareSprite> LayOutFlare(const Vec3& sunOnScreen, int width, int height,
                                     const FlareArguments& args);

void DrawLensFlare(const SunState& sun, const TextureHandle flare[4], const FlareArguments& args);
