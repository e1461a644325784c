#include "demo/city_generation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "demo/random_source.h"

namespace {

using city::BuildingTemplate;
using city::Conveyor;

// Quads of a template's building list: 5 for walls and roof, 5 per rooftop piece.
size_t Quads(const std::vector<MeshVertex>& v) { return v.size() / 4; }

TEST(CityTrailTest, TapersAndTurnsAlongItsLength) {
  const std::vector<MeshVertex> trail = city::MakeTrailVertices();
  ASSERT_EQ(trail.size(), 140u * 4);
  // The head: half-size 23.5, facing the camera from 1500 away, not yet turned.
  EXPECT_FLOAT_EQ(trail[0].x, -23.5f);
  EXPECT_FLOAT_EQ(trail[0].y, 23.5f);
  EXPECT_FLOAT_EQ(trail[0].z, 1500.0f);
  EXPECT_FLOAT_EQ(trail[3].x, 23.5f);
  EXPECT_FLOAT_EQ(trail[3].y, -23.5f);
  EXPECT_FLOAT_EQ(trail[0].ny, 0.0f);
  // The tail: half-size 6.125, turned by 139 x 0.0065 about the vertical, normal 139/140.
  const MeshVertex& tail = trail[139 * 4];  // top-left corner (-s, s, 1500)
  const double a = 139 * 0.0065;
  EXPECT_NEAR(tail.x, -6.125 * std::cos(a) - 1500 * std::sin(a), 1e-3);
  EXPECT_NEAR(tail.z, -6.125 * std::sin(a) + 1500 * std::cos(a), 1e-3);
  EXPECT_FLOAT_EQ(tail.y, 6.125f);
  EXPECT_FLOAT_EQ(tail.ny, 139.0f / 140.0f);
  EXPECT_FLOAT_EQ(trail[139 * 4 + 3].u, 1.0f);
  EXPECT_FLOAT_EQ(trail[139 * 4 + 3].v, 1.0f);
  for (const MeshVertex& v : trail) EXPECT_NEAR(std::hypot(v.x, v.z), 1500.0, 1.0);
}

TEST(CityTemplateTest, RooftopPiecesFollowTheStyle) {
  struct Case {
    int style;
    size_t quads;
    int roofDraws;  // draws taken from roofBits before the lights' phase
  };
  const Case cases[] = {{65, 15, 6}, {66, 10, 3}, {51, 15, 6}, {50, 10, 2},
                        {31, 10, 2}, {30, 5, 0},  {0, 5, 0}};
  for (const Case& c : cases) {
    RandomSource roof(12345), reference(12345);
    const BuildingTemplate t = city::MakeTemplate(3, 8.0f, 10.0f, 25.0f, c.style, roof);
    EXPECT_EQ(Quads(t.building), c.quads) << "style " << c.style;
    // Then one more draw for the light set (25 is tall enough for lights): both sources
    // must be at the same place afterwards.
    for (int i = 0; i < c.roofDraws + 1; ++i) reference.NextFloat(0, 1);
    EXPECT_EQ(roof.Next(), reference.Next()) << "style " << c.style;
  }
}

TEST(CityTemplateTest, RooftopBlockSpansTheWidthAlongTheBack) {
  RandomSource roof(12345), draws(12345);
  const float w = 8, d = 10, h = 25;
  const BuildingTemplate t = city::MakeTemplate(7, w, d, h, 31, roof);  // cell 0: u, v as given
  const float r1 = draws.NextFloat(0, 1), r2 = draws.NextFloat(0, 1);
  ASSERT_EQ(Quads(t.building), 10u);
  const MeshVertex* front = &t.building[20];  // the block's front: top-left first
  EXPECT_FLOAT_EQ(front[0].x, -4.0f);
  EXPECT_FLOAT_EQ(front[2].x, 4.0f);
  EXPECT_NEAR(front[0].z, 5.0 - (0.8 * r1 + 0.2) * 10.0, 1e-5);
  EXPECT_NEAR(front[0].y, 25.0 + 0.4 + 2.4 * r2, 1e-5);
  EXPECT_FLOAT_EQ(front[1].y, 25.0f);
  const MeshVertex* top = &t.building[36];
  EXPECT_FLOAT_EQ(top[0].z, 5.0f);  // back edge at z1 = d / 2
  EXPECT_FLOAT_EQ(top[0].ny, 1.0f);
}

TEST(CityTemplateTest, TextureCellsFollowTheTemplateIndex) {
  RandomSource roof(12345);
  // Template 0 uses cell 9 (second column, second row): its wall corner (0, 0) moves there.
  const BuildingTemplate t0 = city::MakeTemplate(0, 8, 8, 10, 0, roof);
  EXPECT_FLOAT_EQ(t0.building[0].u, 0.5f);
  EXPECT_FLOAT_EQ(t0.building[0].v, 0.125f);
  // Template 7 uses cell 0: the wall's far corner (0.66667, 1) lands at (0.333335, 0.125).
  const BuildingTemplate t7 = city::MakeTemplate(7, 8, 8, 10, 0, roof);
  EXPECT_FLOAT_EQ(t7.building[3].u, 0.333335f);
  EXPECT_FLOAT_EQ(t7.building[3].v, 0.125f);
  // The roof keeps to the bottom quarter of the right third of the cell.
  EXPECT_FLOAT_EQ(t7.building[16].v, 0.125f * 0.75f);
  EXPECT_FLOAT_EQ(t7.building[17].v, 0.125f);
  EXPECT_FLOAT_EQ(t7.building[19].u, 0.5f);
}

TEST(CityTemplateTest, LightsHangByHeight) {
  EXPECT_FLOAT_EQ(city::TemplateHeight(14.0f, 14.0f, 14.5f), 51.0f);  // 42.5 is made a fifth taller
  EXPECT_FLOAT_EQ(city::TemplateHeight(14.0f, 14.0f, 14.0f), 42.0f);  // 42 is not
  struct Case {
    float height;
    bool lit;
    float lightY, u0;
  };
  const Case cases[] = {{51, true, 51, 0},       {38.5f, true, 38.5f, 0}, {38, true, 37.5f, 0.25f},
                        {30.5f, true, 30, 0.25f}, {30, true, 6, 0.5f},     {20.5f, true, 6, 0.5f},
                        {20, false, 0, 0}};
  for (const Case& c : cases) {
    RandomSource roof(12345), reference(12345);
    const BuildingTemplate t = city::MakeTemplate(1, 6, 8, c.height, 0, roof);
    ASSERT_EQ(t.lights.size(), c.lit ? 16u : 0u) << c.height;
    if (!c.lit) {
      EXPECT_EQ(roof.Next(), reference.Next()) << "no phase drawn for " << c.height;
      continue;
    }
    const float q = reference.NextFloat(0, 1);
    // Four 4 x 4 quads centred on the corners (-w/2, -d/2), (w/2, -d/2), (w/2, d/2), (-w/2, d/2).
    const float cx[4] = {-3, 3, 3, -3}, cz[4] = {-4, -4, 4, 4};
    for (int k = 0; k < 4; ++k) {
      const MeshVertex* quad = &t.lights[4 * k];
      EXPECT_FLOAT_EQ(quad[0].x, cx[k] - 2) << c.height;
      EXPECT_FLOAT_EQ(quad[3].x, cx[k] + 2) << c.height;
      EXPECT_FLOAT_EQ(quad[0].z, cz[k]) << c.height;
      EXPECT_FLOAT_EQ(quad[0].y, c.lightY + 2) << c.height;
      EXPECT_FLOAT_EQ(quad[1].y, c.lightY - 2) << c.height;
      EXPECT_FLOAT_EQ(quad[0].u, c.u0) << c.height;
      EXPECT_FLOAT_EQ(quad[3].u, c.u0 + 0.25f) << c.height;
      EXPECT_FLOAT_EQ(quad[2].ny, q) << c.height;
      EXPECT_FLOAT_EQ(quad[2].nz, -1.0f) << c.height;
    }
  }
}

TEST(CityGenerationTest, CatalogueStaysWithinItsRanges) {
  const std::vector<BuildingTemplate> templates = city::MakeTemplates();
  ASSERT_EQ(templates.size(), 1089u);
  for (const BuildingTemplate& t : templates) {
    EXPECT_GE(t.width, 6.0f);
    EXPECT_LT(t.width, 12.5f);
    EXPECT_GE(t.depth, 6.0f);
    EXPECT_LT(t.depth, 12.5f);
    EXPECT_GE(t.height, 8.0f);
    EXPECT_LE(t.height, 60.0f);
    EXPECT_FALSE(t.height > 42.0f && t.height <= 42.0f * 1.2f) << "raised heights skip 42..50.4";
    EXPECT_TRUE(t.style >= 0 && t.style <= 99);
    // Every texture coordinate stays inside its own cell.
    for (const MeshVertex& v : t.building) {
      EXPECT_GE(v.u, 0.0f);
      EXPECT_LE(v.u, 1.0f);
    }
  }
}

TEST(CityGenerationTest, FirstAndLastPlacementsAndMeshSizes) {
  const std::vector<city::Placement> placements = city::PlaceBuildings();
  ASSERT_EQ(placements.size(), 1876u);
  // The jitter draws x before z; the template choice comes from its own source.
  RandomSource jitter(12345699), pick(12345701);
  const float jx = jitter.NextFloat(-3, 3), jz = jitter.NextFloat(-3, 3);
  EXPECT_FLOAT_EQ(placements.front().x, -500 + jx);
  EXPECT_FLOAT_EQ(placements.front().z, -200 + jz);
  EXPECT_EQ(placements.front().templateIndex, pick.NextInt(0, 1088));
  for (int i = 1; i < 1875; ++i) {
    jitter.NextFloat(-3, 3);
    jitter.NextFloat(-3, 3);
    pick.NextInt(0, 1088);
  }
  const float lx = jitter.NextFloat(-3, 3), lz = jitter.NextFloat(-3, 3);
  EXPECT_FLOAT_EQ(placements.back().x, 490 + lx);  // row 27, column 66
  EXPECT_FLOAT_EQ(placements.back().z, 205 + lz);
  EXPECT_EQ(placements.back().templateIndex, pick.NextInt(0, 1088));

  const std::vector<BuildingTemplate> templates = city::MakeTemplates();
  const city::CityMeshes meshes = city::BuildCity(templates, placements);
  size_t buildingQuads = 0, lightQuads = 0;
  for (const city::Placement& p : placements) {
    buildingQuads += Quads(templates[p.templateIndex].building);
    lightQuads += Quads(templates[p.templateIndex].lights);
  }
  EXPECT_EQ(Quads(meshes.buildings), buildingQuads);
  EXPECT_EQ(Quads(meshes.lights), lightQuads);
  // The fixed seeds always build this city: more building quads than one 16-bit chunk holds,
  // fewer light quads.
  EXPECT_EQ(Quads(meshes.buildings), 17245u);
  EXPECT_EQ(Quads(meshes.lights), 6764u);
  EXPECT_GT(Quads(meshes.buildings), 16384u);
  EXPECT_LT(Quads(meshes.lights), 16384u);
  // The last building's last light sits at its place: copies move by (x, 0, z).
  const BuildingTemplate& last = templates[placements.back().templateIndex];
  if (!last.lights.empty()) {
    EXPECT_FLOAT_EQ(meshes.lights.back().x, last.lights.back().x + placements.back().x);
    EXPECT_FLOAT_EQ(meshes.lights.back().z, last.lights.back().z + placements.back().z);
  }
  // The buildings go row by row from the nearest (the last) row: the mesh starts with the
  // last row's first building and ends with the first row's last one, each at its place.
  const city::Placement& nearFirst = placements[27 * 67];
  const city::Placement& farLast = placements[66];
  const MeshVertex& first = templates[nearFirst.templateIndex].building.front();
  const MeshVertex& end = templates[farLast.templateIndex].building.back();
  EXPECT_FLOAT_EQ(meshes.buildings.front().x, first.x + nearFirst.x);
  EXPECT_FLOAT_EQ(meshes.buildings.front().z, first.z + nearFirst.z);
  EXPECT_FLOAT_EQ(meshes.buildings.back().x, end.x + farLast.x);
  EXPECT_FLOAT_EQ(meshes.buildings.back().y, end.y);
  EXPECT_FLOAT_EQ(meshes.buildings.back().z, end.z + farLast.z);
}

TEST(CityConveyorTest, PointsStartFourHundredApart) {
  Conveyor c;
  const double expected[5][2] = {{-40, 200}, {-20, -200}, {0, -600}, {20, -1000}, {40, -1400}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(c.Points()[k].x, expected[k][0]);
    EXPECT_EQ(c.Points()[k].z, expected[k][1]);
  }
}

TEST(CityConveyorTest, WrapsTwoThousandBackPastTheLimit) {
  Conveyor c;
  c.Advance(189, 390);  // the first point now stands at 389
  ASSERT_EQ(c.Points()[0].z, 389);
  c.Advance(2, 390);
  EXPECT_EQ(c.Points()[0].z, -1609);
  EXPECT_EQ(c.Points()[1].z, -9);
  // The morning's fixed step wraps at 380 instead.
  Conveyor m;
  for (int i = 0; i < 72; ++i) m.MorningStep();  // 200 + 180 = 380: not yet past
  EXPECT_EQ(m.Points()[0].z, 380);
  m.MorningStep();
  EXPECT_EQ(m.Points()[0].z, 382.5 - 2000);
}

TEST(CityConveyorTest, DaySpeedIsSmoothedOverThreeFrames) {
  Conveyor c;
  EXPECT_EQ(c.DayStep(41000), 0.0);  // the first frame has no speed yet
  EXPECT_EQ(c.Points()[0].z, 200);
  const double u1 = 41010 * 0.6 - 41000 * 0.6;
  EXPECT_DOUBLE_EQ(c.DayStep(41010), u1 / 3);
  EXPECT_DOUBLE_EQ(c.Points()[0].z, 200 + u1 / 3);
  const double u2 = 41030 * 0.6 - 41010 * 0.6;
  EXPECT_DOUBLE_EQ(c.DayStep(41030), (u1 + u2) / 3);
  const double u3 = 41031 * 0.6 - 41030 * 0.6;
  EXPECT_DOUBLE_EQ(c.DayStep(41031), (u1 + u2 + u3) / 3);
  const double u4 = 41032 * 0.6 - 41031 * 0.6;
  EXPECT_DOUBLE_EQ(c.DayStep(41032), (u2 + u3 + u4) / 3);  // the oldest falls out
}

TEST(CityConveyorTest, FarTilesSink) {
  EXPECT_DOUBLE_EQ(Conveyor::SinkY(-1000), -6.0);
  EXPECT_EQ(Conveyor::SinkY(-900), 0.0);
  EXPECT_EQ(Conveyor::SinkY(200), 0.0);
  EXPECT_DOUBLE_EQ(Conveyor::SinkY(-1609), -42.54);
}

}  // namespace
