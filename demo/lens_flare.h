#pragma once
// The lens flare at the sun's point on screen: nine streaks that turn with the sun's screen
// position and, when asked, four ghost discs along the line through the screen centre.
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

void DrawLensFlare(const SunState& sun, const TextureHandle flare[4], const FlareArguments& args);
