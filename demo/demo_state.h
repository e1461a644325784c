#pragma once
// Everything the demo keeps for one run, from the loading screen's logo to each scene's own
// state. Members are declared in the order the run creates them, so destroying the record
// releases every asset in the reverse order of its creation. The loading step fills it; the
// scenes read the assets and change only their own parts.
#include <array>
#include <cstdint>

#include "common/resource_handle.h"
#include "demo/beat_clock.h"
#include "demo/camera_paths.h"
#include "demo/city_generation.h"
#include "demo/city_scene.h"
#include "demo/clouds.h"
#include "demo/demo_assets.h"
#include "demo/field_generation.h"
#include "demo/sun_state.h"

// The city-morning sea scrolls by two accumulators that only grow: the frame steps, and the
// camera's height above the water.
struct CityMorningState {
  double seaScroll1 = 0;  // A1
  double seaScroll2 = 0;  // A2
};

struct DemoState {
  DemoState(int clientWidth, int clientHeight, TextureHandle logoTexture, BeatClock beatClock)
      : width(clientWidth),
        height(clientHeight),
        logo(std::move(logoTexture)),
        clock(std::move(beatClock)) {}
  DemoState(const DemoState&) = delete;
  DemoState& operator=(const DemoState&) = delete;

  // The client area at start-up, fixed for the run (loading screen, fades, credits).
  int width = 0;
  int height = 0;

  TextureHandle logo;
  BeatClock clock;
  SunState sun;
  DemoAssets assets;

  // Generated at loading; the sets drift and reorder as their scenes run.
  CloudSets clouds;
  CameraHeights heights;
  std::array<Butterfly, kButterflyCount> butterflies{};
  city::Conveyor conveyor;

  // Scene state that lives across frames.
  CityMorningState cityMorning;
  CityDayState cityDay;
};
