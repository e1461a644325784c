#pragma once
// The clouds: three cluster sets scattered once at loading from fixed seeds, drawn as
// camera-facing puffs, farthest cluster first, blended without depth.
#include <vector>

#include "common/math.h"
#include "common/resource_handle.h"
#include "demo/random_source.h"
#include "graphics/graphics.h"

struct SunState;
struct DemoAssets;

struct CloudCluster {
  Vec3 centre;
  std::vector<Vec3> puffs;  // offsets from the centre
};
using CloudSet = std::vector<CloudCluster>;

struct CloudSets {
  CloudSets();                 // scatters all three sets
  CloudSet mountain;           // mountain and field scenes
  CloudSet morning;            // city morning
  CloudSet wide;               // sea, sorted once by distance from (0, 160, 350)
  RandomRange<int32_t> k1;     // the wide set's x source, kept for recycling
  double morningDrift = 0;     // A: displacement the morning set has moved so far
};

// Sorts by decreasing distance of the centre from `eye` (farthest first).
void SortByEye(CloudSet& set, const Vec3& eye);
// What sinking adds to the y of a cluster's puffs: (z + 200) / 10 beyond z = -200, else 0.
double SunkenPuffLift(const Vec3& centre, bool sinking);
// Whether a puff (kind 0: cloud0, 1: cloud1) `distance` units from the eye is small enough on
// screen to be drawn with the coarse copy of its mesh, in a window `windowHeight` pixels high
// seen with a vertical field of view of `fovDegrees`.
bool DrawnAsFarPuff(int kind, double distance, double windowHeight, double fovDegrees);
// How far from its middle, in its own x and y, any vertex of either puff mesh lies.
constexpr double kPuffReach = 40;
// A puff on the picture: its middle and its radius, in fractions of the picture's width and
// height from the top left corner.
struct PuffDisc {
  double x = 0, y = 0, rx = 0, ry = 0;
};
// The part of the picture the discs cover: the picture cut into 16 x 9 cells, the cells any
// disc reaches, merged along each row into `region` (which is cleared first).
void CloudRegion(const std::vector<PuffDisc>& discs, std::vector<PictureArea>& region);
// Draws a set after the sky and terrain; sinking lowers clusters beyond z = -200. Puffs small
// on screen take the coarse copies of the meshes when those are loaded. The layer the puffs
// are drawn in is laid over the frame only where they are.
void DrawClouds(const CloudSet& set, const SunState& sun, const DemoAssets& assets,
                double opacity, bool sinking);
// The field scene's cloud opacity: 1 until tick 16000, fading to 0 at tick 21000.
double FieldCloudOpacity(int tick);
// Sea: every centre z += 2 x step, then at most one cluster beyond z = 480 is recycled.
void DriftSeaClouds(CloudSets& sets, double step);
// City morning: the set's total displacement follows (T - 33000) x 0.072 along (-1, 0, 1).
void DriftMorningClouds(CloudSets& sets, int tick);
