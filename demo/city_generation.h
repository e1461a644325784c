#pragma once
// The geometry of the two city scenes, built once while the demo loads: the light trails that
// cross the night sky, a catalogue of random building templates, and one city of placed
// buildings whose walls and lights become two large quad arrays. Everything here is a pure
// function of fixed seeds, so every run builds the same city; nothing touches the device
// (the loader uploads the arrays).
//
// Quads are four vertices in the order top-left, bottom-left, top-right, bottom-right.
#include <array>
#include <cstddef>
#include <vector>

#include "graphics/vertex_geometry.h"

class RandomSource;

namespace city {

constexpr int kTrailQuads = 140;
constexpr int kTemplateCount = 1089;
constexpr int kBuildingCount = 1876;
constexpr int kCityColumns = 67;

// One light trail: 140 tapering quads on a sphere of radius 1500, turning about the vertical.
// The normal's second component is the position along the trail (0 at the head, 139/140 at
// the tail), which the trail shader fades by.
std::vector<MeshVertex> MakeTrailVertices();

// A building of the catalogue, standing on the origin: walls, roof and rooftop pieces in one
// list, the four corner lights (or none) in the other.
struct BuildingTemplate {
  float width = 0, depth = 0, height = 0;
  int style = 0;
  std::vector<MeshVertex> building;
  std::vector<MeshVertex> lights;
};

// A storey draw sum of g1, g2, g3 in that order, made a fifth taller above 42.
float TemplateHeight(float g1, float g2, float g3);

// The light set of a building of height h: the height its four lights hang at and the column
// of the light texture they use (the texture holds four lights side by side). False when the
// building is too low for lights.
bool LightSetFor(float height, float& lightY, float& u0);

// Builds template index t (its index chooses the texture cell) from its drawn sizes and style.
// The rooftop pieces and the light set's blink phase draw from roofBits (real 0..1), in that
// order.
BuildingTemplate MakeTemplate(int index, float width, float depth, float height, int style,
                              RandomSource& roofBits);

// The whole catalogue, drawn from its own generators in catalogue order.
std::vector<BuildingTemplate> MakeTemplates();

// Where building j of the city stands and which template it copies.
struct Placement {
  float x = 0, z = 0;
  int templateIndex = 0;
};
std::vector<Placement> PlaceBuildings();

struct CityMeshes {
  std::vector<MeshVertex> buildings;
  std::vector<MeshVertex> lights;
};
// Every placed building's template copied to its place. The lights are in placement order;
// the buildings row by row from the last row to the first (each row in placement order): the
// last row lies nearest the camera as the conveyor brings the city on, and buildings drawn
// nearest first hide what lies behind them before it is shaded.
CityMeshes BuildCity(const std::vector<BuildingTemplate>& templates,
                     const std::vector<Placement>& placements);
// MakeTemplates, PlaceBuildings and BuildCity in one.
CityMeshes GenerateCity();

// The five city tiles the endless city is made of, 400 apart, moving toward the camera and
// wrapping 2000 back when they pass it.
struct ConveyorPoint {
  double x = 0, z = 0;
};

class Conveyor {
 public:
  Conveyor();
  const std::array<ConveyorPoint, 5>& Points() const { return m_points; }

  // The rising city of the morning scene: a fixed step per displayed frame.
  void MorningStep();
  // The city-day scene: the tick's speed averaged over the last three frames. Returns the
  // distance moved this frame.
  double DayStep(int tick);

  // Moves every point by d toward the camera, wrapping those past the limit.
  void Advance(double d, double limit);

  // A tile far away sinks below the horizon so the city never shows its far edge.
  static double SinkY(double z);

 private:
  std::array<ConveyorPoint, 5> m_points;
  double m_previousSpeed = -1.0;  // the last tick speed sample; negative before the first
  double m_increment1 = 0.0;       // the increments of the two previous frames
  double m_increment2 = 0.0;
};

}  // namespace city
