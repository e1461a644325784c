#pragma once
// The loading screen and the loading of every asset and all generated geometry, in the one
// order the run always follows (texture, mesh and font ids are handed out in it).
#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "common/resource_handle.h"
#include "demo/city_generation.h"
#include "demo/field_generation.h"

class BackgroundDecoder;
struct DemoState;

// How loading ended.
enum class LoadResult {
  Loaded,   // everything is in place; the frame loop may start
  Stopped,  // the window was closed (an update returned false): shut down and return 0
  Refused,  // the mesh service refused a generated mesh: shut down and return -901
};

// The loading screen's squares: 20 x 20, white at alpha `alpha`, scattered over a client area
// of width x height from three fixed sources (one per coordinate and one for the alpha).
struct LoadingSquare {
  int32_t x = 0, y = 0, alpha = 0;
};
std::array<LoadingSquare, 32> LoadingSquares(int width, int height);

// The loading screen on a client area of width x height: loads the logo into `logo`, clears
// to the dark background and presents once, then draws the squares and the centred logo and
// presents them; that picture stays while loading runs. False as soon as an update returns
// false (the caller then releases the logo and ends the run).
bool ShowLoadingScreen(int width, int height, TextureHandle& logo);

// Starts decoding the pictures and the soundtrack that loading reads, on a worker thread.
// Started before the loading screen, it works while the screen is shown.
std::unique_ptr<BackgroundDecoder> StartDecodingAssets();

// The generated geometry that needs no device: the field's star field, shooting-star trail,
// grass (each half stored nearest-first for the day walk and for the night turn) and
// butterflies, drawn from the field's sources in that order, and the city's trail and
// buildings. It is all arithmetic, so it is made on a thread of its own from the start, while
// the loading screen waits and the other pictures decode; the loading uploads it in its place.
// The two pictures it needs come from the decoder, which must outlive the generation.
struct GeneratedGeometry {
  std::vector<MeshVertex> stars, shootingStar;
  std::vector<MeshVertex> grass[2], grassNight[2];
  std::array<Butterfly, kButterflyCount> butterflies{};
  std::vector<MeshVertex> cityTrail;
  city::CityMeshes city;
};
GeneratedGeometry GenerateGeometry(BackgroundDecoder& decoder);
// GenerateGeometry on a worker thread (or, when none can be started, when it is asked for).
std::future<GeneratedGeometry> StartGeneratingGeometry(BackgroundDecoder& decoder);

// Loads and generates everything after the beat clock, in order, into `state`, and ends with
// the update that follows loading. The files come from `decoder`, the generated geometry from
// `geometry`.
LoadResult LoadDemoAssets(DemoState& state, BackgroundDecoder& decoder,
                          std::future<GeneratedGeometry>& geometry);
