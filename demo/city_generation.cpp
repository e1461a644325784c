/*
 * Builds the city's vertex data from fixed seeds and moves the conveyor points. GenerateCity makes
 * a catalogue of templates centred on the origin, scatters placements on a jittered grid, and
 * copies each placed template into one building mesh and one light mesh. Each quad is four
 * vertices in the texture order top left, bottom left, top right, bottom right. The order and
 * number of random draws decide the result, so an added or skipped draw changes what follows from
 * the same source. Conveyor is separate and keeps its state between steps.
 */
#include "demo/city_generation.h"

#include <algorithm>
#include <cmath>

#include "demo/random_source.h"

namespace city {

namespace {

// The generators' seeds and ranges. Several share a seed but never a source: each quantity
// keeps its own sequence, so the catalogue stays the same whatever else draws.
constexpr uint32_t kRoofSeed = 12345;
constexpr uint32_t kSizeSeed = 12345699;
constexpr uint32_t kPickSeed = 12345701;
// Three draws are summed for each size, so a footprint side lies between about 6 and 12.5 and a
// height between about 8 and 50 before TemplateHeight stretches it.
constexpr float kFootprintLo = 2.0f, kFootprintHi = 4.1666665f;
constexpr float kStoreyLo = 2.6666667f, kStoreyHi = 16.666666f;

// Texture coordinates inside one cell of the buildings atlas: walls use the left two thirds,
// the right third holds the rooftop tops, the rooftop sides and the roof, from top to bottom.
constexpr float kWallU = 0.66667f;

MeshVertex V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  MeshVertex out;
  out.x = x;
  out.y = y;
  out.z = z;
  out.nx = nx;
  out.ny = ny;
  out.nz = nz;
  out.u = u;
  out.v = v;
  return out;
}

// A box from (x0, y0, z0) to (x1, y1, z1) without its floor: front (z0), right (x1), back
// (z1), left (x0), then the top. Sides share one texture band, the top another.
void AppendBox(std::vector<MeshVertex>& out, float x0, float x1, float y0, float y1, float z0,
               float z1, float sideU0, float sideU1, float sideV0, float sideV1, float topU0,
               float topU1, float topV0, float topV1) {
  const float su[4] = {sideU0, sideU0, sideU1, sideU1};
  const float sv[4] = {sideV0, sideV1, sideV0, sideV1};
  // Each side pushes its own four vertices instead of sharing corners, because neighbouring sides
  // need different normals and texture coordinates.
  auto side = [&](float ax, float az, float bx, float bz, float nx, float nz) {
    out.push_back(V(ax, y1, az, nx, 0, nz, su[0], sv[0]));
    out.push_back(V(ax, y0, az, nx, 0, nz, su[1], sv[1]));
    out.push_back(V(bx, y1, bz, nx, 0, nz, su[2], sv[2]));
    out.push_back(V(bx, y0, bz, nx, 0, nz, su[3], sv[3]));
  };
  side(x0, z0, x1, z0, 0, -1);  // front
  side(x1, z0, x1, z1, 1, 0);   // right
  side(x1, z1, x0, z1, 0, 1);   // back
  side(x0, z1, x0, z0, -1, 0);  // left
  out.push_back(V(x0, y1, z1, 0, 1, 0, topU0, topV0));
  out.push_back(V(x0, y1, z0, 0, 1, 0, topU0, topV1));
  out.push_back(V(x1, y1, z1, 0, 1, 0, topU1, topV0));
  out.push_back(V(x1, y1, z0, 0, 1, 0, topU1, topV1));
}

// A rooftop piece from the roof at h up to yT.
void AppendRooftopPiece(std::vector<MeshVertex>& out, float h, float x0, float x1, float z0,
                        float z1, float yT) {
  AppendBox(out, x0, x1, h, yT, z0, z1, kWallU, 1.0f, 0.5f, 0.75f, kWallU, 1.0f, 0.25f, 0.5f);
}

// A value drawn in single precision and widened, the way the sizes combine with the fixed
// offsets below.
float Offset(float h, double r) { return static_cast<float>(h + 0.4 + 2.4 * r); }

// Adds a 4 by 4 upright quad at each corner of the footprint, centred on height yL and using a
// quarter of the texture's width from u0. The normal's y slot carries q, one value for the whole
// set, so it is not a unit normal.
void AppendLightSet(std::vector<MeshVertex>& out, float w, float d, float yL, float u0, float q) {
  const float corners[4][2] = {{-w / 2, -d / 2}, {w / 2, -d / 2}, {w / 2, d / 2}, {-w / 2, d / 2}};
  const float u1 = u0 + 0.25f;
  for (const auto& c : corners) {
    const float x = c[0], z = c[1];
    out.push_back(V(x - 2, yL + 2, z, 0, q, -1, u0, 0));
    out.push_back(V(x - 2, yL - 2, z, 0, q, -1, u0, 1));
    out.push_back(V(x + 2, yL + 2, z, 0, q, -1, u1, 0));
    out.push_back(V(x + 2, yL - 2, z, 0, q, -1, u1, 1));
  }
}

// Axis-angle turn about the vertical, in double precision.
void TurnAboutY(double angle, double& x, double& z) {
  const double k = std::cos(angle), q = std::sin(angle);
  const double nx = k * x - q * z;
  const double nz = q * x + k * z;
  x = nx;
  z = nz;
}

}  // namespace

// Lays quads along a circle of radius 1500 around the vertical axis, shrinking as i grows until
// the last has a half size of 6.125. Quad 10 is turned by 0.065 radians, which puts its centre at
// x of about -97.
std::vector<MeshVertex> MakeTrailVertices() {
  std::vector<MeshVertex> out;
  out.reserve(kTrailQuads * 4);
  for (int i = 0; i < kTrailQuads; ++i) {
    const double s = (kTrailQuads - i) * 0.125 + 6;
    const double angle = i * 0.0065;
    const double corners[4][2] = {{-s, s}, {-s, -s}, {s, s}, {s, -s}};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    // Position along the trail, stored in the normal's y slot as AppendLightSet does with q.
    const float along = static_cast<float>(i / 140.0);
    for (int c = 0; c < 4; ++c) {
      double x = corners[c][0], z = 1500.0;
      TurnAboutY(angle, x, z);
      out.push_back(V(static_cast<float>(x), static_cast<float>(corners[c][1]),
                      static_cast<float>(z), 0, along, 0, uv[c][0], uv[c][1]));
    }
  }
  return out;
}

float TemplateHeight(float g1, float g2, float g3) {
  float h = g3 + (g2 + g1);
  // The stretch leaves a gap in the heights: 42 stays 42, while 45 becomes 54 and nothing falls
  // between 42 and 50.4.
  if (h > 42) h = static_cast<float>(h * 1.2);
  return h;
}

// Picks the lights' height and texture quarter from the final, stretched height: 35 gives 34.5 and
// 0.25. At 20 or below it returns false and leaves both outputs untouched.
bool LightSetFor(float height, float& lightY, float& u0) {
  if (height > 38) {
    lightY = height;
    u0 = 0.0f;
  } else if (height > 30) {
    lightY = height - 0.5f;
    u0 = 0.25f;
  } else if (height > 20) {
    lightY = 6.0f;
    u0 = 0.5f;
  } else {
    return false;
  }
  return true;
}

// roofBits is shared by the whole catalogue, and the draws taken here depend on style and height:
// three, six, two or none for the rooftop, plus one if the building has lights. Changing a branch
// therefore alters the roofs of later templates too.
BuildingTemplate MakeTemplate(int index, float w, float d, float h, int style,
                              RandomSource& roofBits) {
  BuildingTemplate t;
  t.width = w;
  t.depth = d;
  t.height = h;
  t.style = style;
  std::vector<MeshVertex>& b = t.building;
  // Room for the main box and at most two rooftop boxes, each of five faces.
  b.reserve(4 * (5 + 10));
  AppendBox(b, -w / 2, w / 2, 0.0f, h, -d / 2, d / 2, 0.0f, kWallU, 0.0f, 1.0f, kWallU, 1.0f,
            0.75f, 1.0f);

  // Rooftop pieces by style: the tallest styles get boxes, the middle ones a block along the
  // back, the lowest a bare roof.
  auto rooftopBox = [&] {
    // Named locals fix the order of the draws, which would be unspecified if they were written as
    // call arguments.
    const float r1 = roofBits.NextFloat(0, 1), r2 = roofBits.NextFloat(0, 1),
                r3 = roofBits.NextFloat(0, 1);
    const float x1 = r1 * w / 2, z1 = r2 * d / 4;
    AppendRooftopPiece(b, h, -x1, x1, -z1, z1, Offset(h, r3));
  };
  if (style >= 66) {
    rooftopBox();
  } else if (style >= 51) {
    rooftopBox();
    rooftopBox();
  } else if (style >= 31) {
    const float r1 = roofBits.NextFloat(0, 1), r2 = roofBits.NextFloat(0, 1);
    const float z1 = d / 2;
    // The block reaches forward from the back wall over 20 to 100 % of the depth: with d = 10 and
    // r1 = 0.5 it is 6 deep, from z = -1 to 5.
    const float z0 = static_cast<float>(d / 2 - (0.8 * r1 + 0.2) * d);
    AppendRooftopPiece(b, h, -w / 2, w / 2, z0, z1, Offset(h, r2));
  }

  // Every coordinate moves into the template's cell of the 2 x 8 atlas.
  const int cell = (index + 9) % 16;
  // Template 0 uses cell 9, which is column 1, row 1, so its coordinates start at u = 0.5, v =
  // 0.125. Templates 16 apart share a cell.
  const float cellU = 0.5f * static_cast<float>(cell / 8);
  const float cellV = 0.125f * static_cast<float>(cell % 8);
  for (MeshVertex& v : b) {
    v.u = cellU + v.u / 2;
    v.v = cellV + v.v / 8;
  }

  float lightY = 0, u0 = 0;
  if (LightSetFor(h, lightY, u0)) {
    const float q = roofBits.NextFloat(0, 1);
    t.lights.reserve(16);
    AppendLightSet(t.lights, w, d, lightY, u0, q);
  }
  return t;
}

std::vector<BuildingTemplate> MakeTemplates() {
  RandomSource roofBits(kRoofSeed);
  RandomSource footprint(kSizeSeed);
  RandomSource storeys(kSizeSeed);
  RandomSource style(kSizeSeed);
  std::vector<BuildingTemplate> out;
  out.reserve(kTemplateCount);
  for (int t = 0; t < kTemplateCount; ++t) {
    const float f1 = footprint.NextFloat(kFootprintLo, kFootprintHi);
    const float f2 = footprint.NextFloat(kFootprintLo, kFootprintHi);
    const float f3 = footprint.NextFloat(kFootprintLo, kFootprintHi);
    // The grouping of these float sums is part of the result, since adding in another order can
    // round differently.
    const float w = f3 + (f1 + f2);
    const float f4 = footprint.NextFloat(kFootprintLo, kFootprintHi);
    const float f5 = footprint.NextFloat(kFootprintLo, kFootprintHi);
    const float f6 = footprint.NextFloat(kFootprintLo, kFootprintHi);
    const float d = f6 + (f5 + f4);
    const float g1 = storeys.NextFloat(kStoreyLo, kStoreyHi);
    const float g2 = storeys.NextFloat(kStoreyLo, kStoreyHi);
    const float g3 = storeys.NextFloat(kStoreyLo, kStoreyHi);
    const float h = TemplateHeight(g1, g2, g3);
    const int v = style.NextInt(0, 99);
    out.push_back(MakeTemplate(t, w, d, h, v, roofBits));
  }
  return out;
}

std::vector<Placement> PlaceBuildings() {
  RandomSource jitter(kSizeSeed);
  RandomSource pick(kPickSeed);
  std::vector<Placement> out;
  out.reserve(kBuildingCount);
  for (int j = 0; j < kBuildingCount; ++j) {
    // Buildings stand 15 apart before jitter: row 1, column 2 gives x = -470 and z = -185, each
    // then shifted by up to 3.
    const int row = j / kCityColumns, column = j % kCityColumns;
    Placement p;
    p.x = static_cast<float>(15 * column - 500) + jitter.NextFloat(-3, 3);
    p.z = static_cast<float>(15 * row - 200) + jitter.NextFloat(-3, 3);
    p.templateIndex = pick.NextInt(0, kTemplateCount - 1);
    out.push_back(p);
  }
  return out;
}

CityMeshes BuildCity(const std::vector<BuildingTemplate>& templates,
                     const std::vector<Placement>& placements) {
  CityMeshes out;
  size_t buildingCount = 0, lightCount = 0;
  for (const Placement& p : placements) {
    buildingCount += templates[p.templateIndex].building.size();
    lightCount += templates[p.templateIndex].lights.size();
  }
  out.buildings.reserve(buildingCount);
  out.lights.reserve(lightCount);
  const auto copy = [](const std::vector<MeshVertex>& from, const Placement& p,
                       std::vector<MeshVertex>& to) {
    // Each vertex is taken by value, so the template stays at the origin for its next placement.
    for (MeshVertex v : from) {
      v.x += p.x;
      v.z += p.z;
      to.push_back(v);
    }
  };
  for (const Placement& p : placements) copy(templates[p.templateIndex].lights, p, out.lights);
  // Rounded up so that a partly filled last row counts; the min below stops that row at the last
  // placement.
  const size_t rows = (placements.size() + kCityColumns - 1) / kCityColumns;
  // Rows run from last to first, so PlaceBuildings' grid is emitted from high z to low. Testing
  // before the decrement lets the unsigned index reach 0 without wrapping inside the loop.
  for (size_t row = rows; row-- > 0;) {
    const size_t end = std::min(placements.size(), (row + 1) * kCityColumns);
    for (size_t j = row * kCityColumns; j < end; ++j)
      copy(templates[placements[j].templateIndex].building, placements[j], out.buildings);
  }
  return out;
}

CityMeshes GenerateCity() { return BuildCity(MakeTemplates(), PlaceBuildings()); }

// The five points start 400 apart in z, from 200 down to -1400. Five gaps make the 2000 that
// Advance subtracts, so the spacing stays even after a wrap.
Conveyor::Conveyor() {
  for (int k = 0; k < 5; ++k) m_points[k] = ConveyorPoint{20.0 * k - 40, 200.0 - 400.0 * k};
}

void Conveyor::Advance(double d, double limit) {
  for (ConveyorPoint& p : m_points) {
    p.z += d;
    // Subtracting keeps the overshoot: with a limit of 380, a point moving from 379 to 381.5 lands
    // on -1618.5. It happens once per call, so a step has to stay well below 2000.
    if (p.z > limit) p.z -= 2000;
  }
}

void Conveyor::MorningStep() { Advance(2.5, 380); }

// Moves by the mean of the last three increments, which spreads a jump in ticks over several
// frames. After two increments of 0.6, a gap of four ticks gives 2.4 and a step of 1.2. The
// increment is 0 until a positive value has been stored.
double Conveyor::DayStep(int tick) {
  const double u = tick * 0.6;
  const double v = m_previousSpeed > 0 ? u - m_previousSpeed : 0.0;
  m_previousSpeed = u;
  const double d = (v + m_increment1 + m_increment2) / 3;
  // The older increment takes over the newer one before that is overwritten; swapped, both would
  // hold v.
  m_increment1 = m_increment2;
  m_increment2 = v;
  Advance(d, 390);
  return d;
}

// Starts from 0 at z = -900, so there is no jump, and falls by 0.06 per unit beyond: z = -1400
// gives -30.
double Conveyor::SinkY(double z) { return z < -900 ? (z + 900) * 0.06 : 0.0; }

}  // namespace city
