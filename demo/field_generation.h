#pragma once
// The field's procedural geometry, built once at loading: the star field, the shooting-star
// trail, the grass tufts and the butterflies. Every function here is pure (images and random
// sources in, vertex arrays or records out) so the layouts can be checked without a device;
// the loading step uploads the arrays with WriteVertices.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "demo/random_source.h"
#include "graphics/vertex_geometry.h"
#include "image/image.h"

constexpr int kStarQuads = 10000;
constexpr int kTrailQuads = 160;
constexpr int kGrassTufts = 10000;
constexpr int kQuadsPerTuft = 3;
constexpr int kGrassQuads = kGrassTufts * kQuadsPerTuft;  // per mesh
constexpr int kButterflyCount = 8;

// Every source the field scatters from, created together at loading. The star sources feed
// the stars first and then the shooting-star trail (starBits carries on where the stars left
// it); both grass meshes draw from the same two grass sources in turn.
struct FieldSources {
  FieldSources();
  RandomRange<double> starSize;
  RandomSource starBits;
  RandomRange<double> starAngle;
  RandomRange<float> grassPlace;
  RandomRange<float> grassHeight;
  RandomRange<double> flyXZ;
  RandomRange<double> flyY;
  RandomRange<double> flyPhase;
};

// 3 x 3 rotation about a unit axis by phi, in the row layout the generators apply to points:
// p' = (m[0]·p, m[1]·p, m[2]·p).
struct Rot3 {
  double m[3][3];
};
Rot3 AxisAngleRotation(double ax, double ay, double az, double phi);

// The star size of one draw: base size from the size source, tripled for one star in 20 and
// doubled again for one in 200 (by the raw output r of the bits source).
double StarSize(double s, uint32_t r);

// 10000 camera-independent star quads on the sphere of radius 1500, each at its own random
// orientation, textured with one of the four star images.
void GenerateStarField(FieldSources& sources, std::vector<MeshVertex>& out);

// 160 quads of a shooting star's head repeated along 0.318 radians about the vertical.
void GenerateShootingStarTrail(FieldSources& sources, std::vector<MeshVertex>& out);

// One grass mesh: 10000 tufts of three crossed 20 x 5 quads standing on the ground height of
// `height` (red / 7.3) with the normal of `normals`. Pixels an image does not have read as
// height 0 and the upright normal, so an asset that failed to load gives flat, upright grass
// instead of a read past the image.
void GenerateGrass(FieldSources& sources, const Image& height, const Image& normals,
                   std::vector<MeshVertex>& out);

// Reorders whole tufts (12 vertices each) so that the nearest come first for a camera on the
// field's diagonal looking toward -x, -z (`day`), or for one standing near the field's centre
// and looking any way (night). The grass is opaque where it is drawn, so the order of its
// quads does not change the picture, only how many hidden fragments the depth test rejects
// before they are shaded. The tufts of `a` and `b` are ordered as one set and split back
// into the two meshes.
enum class GrassOrder { Day, Night };
void OrderGrassTufts(std::vector<MeshVertex>& a, std::vector<MeshVertex>& b, GrassOrder order);

struct Butterfly {
  double x = 0, y = 0, z = 0;
  double phase = 0;  // radians
  double speed = 1;  // 1..1.5
};

// The two wing planes' corner positions (left, right), for Vertex::Plane.
struct WingCorners {
  double left[4][3];
  double right[4][3];
};
WingCorners ButterflyWings();

std::array<Butterfly, kButterflyCount> GenerateButterflies(FieldSources& sources);

// The wings' rotation about z at flutter time t = T / 40 (left wing; the right is mirrored).
double LeftWingAngle(const Butterfly& b, double t);
// One drawn frame's movement at flutter time t.
void MoveButterfly(Butterfly& b, double t);
