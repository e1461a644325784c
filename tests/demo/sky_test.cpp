// The sun, the camera paths, the cloud sets and the lens flare's rules, without a device.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/lens_flare.h"
#include "demo/sun_state.h"
#include "demo/terrain.h"

namespace {

// A ramp whose pixel at (x, y) encodes its own place: red = x & 0xFF, green = x >> 8,
// blue = y, so a lookup tells which pixel it read.
Image PlaceRamp(uint32_t w, uint32_t h) {
  Image image(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      image.pixels[y * w + x] = 0xFF000000u | ((x & 0xFF) << 16) | ((x >> 8) << 8) | (y & 0xFF);
  return image;
}
int ColumnOf(const Color4& c) { return int(std::lround(c[0] * 255)) + 256 * int(std::lround(c[1] * 255)); }
int RowOf(const Color4& c) { return int(std::lround(c[2] * 255)); }

TEST(SunStateTest, NoonWithTheDefaultTiltStandsTowardMinusZ) {
  SunState sun;
  sun.m_timeOfDay = 43200;
  const Vec3 d = sun.Direction();
  EXPECT_NEAR(d.x, 0.0, 1e-12);
  EXPECT_NEAR(d.y, 0.540, 5e-4);
  EXPECT_NEAR(d.z, -0.841, 5e-4);
  EXPECT_NEAR(d.y, std::cos(1.0), 1e-12);
  // Six in the morning: on +x; midnight: straight down.
  sun.m_timeOfDay = 21600;
  EXPECT_NEAR(sun.Direction().x, 1.0, 1e-12);
  sun.m_timeOfDay = 0;
  EXPECT_NEAR(sun.Direction().y, -std::cos(1.0), 1e-12);
  const auto p = sun.Position();
  EXPECT_NEAR(p[1], -500 * std::cos(1.0), 1e-9);
  EXPECT_EQ(p[3], 0.0);
  sun.m_timeOfDay = 64800;
  EXPECT_DOUBLE_EQ(sun.Position()[3], 0.75);
}

TEST(SunStateTest, ColourLookupsReadTheHoursColumn) {
  SunState sun;
  sun.m_lightColors = PlaceRamp(512, 4);
  struct Case {
    int32_t time;
    int column;
  } cases[] = {{0, 0}, {168, 0}, {169, 1}, {43200, 255}, {86400, 511}};
  for (const Case& c : cases) {
    sun.m_timeOfDay = c.time;
    EXPECT_EQ(ColumnOf(sun.LightColor()), c.column) << c.time;
    EXPECT_EQ(RowOf(sun.LightColor()), 0) << c.time;
  }
  // Sky colour: row floor(0.4 h) of the sky image.
  const Image sky = PlaceRamp(512, 512);
  sun.m_timeOfDay = 43200;
  EXPECT_EQ(ColumnOf(sun.SkyColor(sky)), 255);
  EXPECT_EQ(RowOf(sun.SkyColor(sky)), 204);
  // The land's light: row 200 at floor(t / 86400 x (w - 1)), blue halved.
  const Color4 land = TerrainLightColor(sun, sky);
  EXPECT_EQ(ColumnOf(land), 255);
  EXPECT_NEAR(land[2], 200 / 255.0 / 2, 1e-12);
}

TEST(SunStateTest, LookupsPastASmallImageReadItsEdge) {
  SunState sun;
  sun.m_lightColors = PlaceRamp(100, 2);  // too narrow for column 511
  sun.m_timeOfDay = 86400;
  EXPECT_EQ(ColumnOf(sun.LightColor()), 99);
  EXPECT_EQ(RowOf(sun.LightColor()), 0);
  const Image shortSky = PlaceRamp(64, 150);  // 150 rows: row 200 is past the bottom
  sun.m_timeOfDay = 43200;
  const Color4 land = TerrainLightColor(sun, shortSky);
  EXPECT_EQ(ColumnOf(land), 31);
  EXPECT_NEAR(land[2], 149 / 255.0 / 2, 1e-12);
  EXPECT_EQ(ColumnOf(sun.SkyColor(shortSky)), 63);
  const Color4 none = sun.SkyColor(Image());
  EXPECT_EQ(none[0] + none[1] + none[2] + none[3], 0.0);
}

TEST(SunStateTest, TimeOfDayWraps) {
  struct Case {
    double in;
    int32_t out;
  } cases[] = {{-10, 86390}, {86401, 1}, {86400, 86400}, {0, 0}, {25000.9, 25000},
               {-0.5, 0},    {172801, 1}, {43200, 43200}};
  for (const Case& c : cases) EXPECT_EQ(WrapTimeOfDay(c.in), c.out) << c.in;
}

TEST(CameraPathsTest, TheMountainShotCutsAt4999) {
  Camera camera;
  MountainCamera(camera, 4998);
  const double u = 3998.0 / 4000;
  EXPECT_DOUBLE_EQ(camera.eye.x, 540 * std::sin(u) - 50);
  EXPECT_DOUBLE_EQ(camera.eye.y, 40 * u + 140);
  EXPECT_DOUBLE_EQ(camera.target.x, -100);
  const Vec3 before = camera.eye;
  MountainCamera(camera, 4999);
  EXPECT_DOUBLE_EQ(camera.eye.x, 200 + 360 / 4000.0);
  EXPECT_DOUBLE_EQ(camera.eye.y, 100);
  EXPECT_DOUBLE_EQ(camera.eye.z, 430);
  EXPECT_DOUBLE_EQ(camera.target.x, 166.66666666666669 + 300 / 4000.0);
  EXPECT_GT(std::hypot(before.x - camera.eye.x, before.z - camera.eye.z), 100);  // a cut
  // The mountain and field paths leave the up vector alone.
  camera.up = Vec3{0.5, 0.5, 0};
  FieldDayCamera(camera, 9000);
  EXPECT_EQ(camera.up.x, 0.5);
  EXPECT_DOUBLE_EQ(camera.eye.x, 340);
  EXPECT_DOUBLE_EQ(camera.target.y, 52);
}

TEST(CameraPathsTest, TheSeaCameraRollsOnlyAtTheEnd) {
  Camera camera;
  SeaCamera(camera, 25000);
  EXPECT_EQ(camera.up.x, 0.0);
  EXPECT_DOUBLE_EQ(camera.eye.y, 192);
  SeaCamera(camera, 29000);  // t = 0.5: 0.05 x 0.5^30 is below 1e-10
  EXPECT_LT(camera.up.x, 1e-10);
  SeaCamera(camera, 33000);  // t = 1: r = 0.05, and the base has sunk by 62
  EXPECT_NEAR(camera.up.x, 0.05 / std::sqrt(1.0025), 1e-12);
  EXPECT_NEAR(camera.up.x * camera.up.x + camera.up.y * camera.up.y, 1.0, 1e-12);
  EXPECT_NEAR(camera.eye.y, 130 + 8 * std::sin(6.7 * M_PI), 1e-9);
}

TEST(CameraPathsTest, CityHeightsSinkTwoPercentPerFrameBeforeUse) {
  Camera camera;
  CameraHeights heights;
  CityMorningCamera(camera, 33000, heights);
  EXPECT_DOUBLE_EQ(heights.morning, 70 * 0.98);
  EXPECT_DOUBLE_EQ(camera.eye.y, 70 * 0.98 + 40);
  CityMorningCamera(camera, 33000, heights);
  EXPECT_DOUBLE_EQ(camera.eye.y, 70 * 0.98 * 0.98 + 40);
  EXPECT_EQ(heights.day, 70.0);  // the day height is its own
  for (int i = 0; i < 400; ++i) CityDayCamera(camera, 41000, heights);
  EXPECT_NEAR(camera.eye.y, 70, 0.03);
  EXPECT_NEAR(camera.target.y, 70, 0.01);
  EXPECT_DOUBLE_EQ(camera.eye.z, 260);
}

TEST(CloudSetsTest, FirstClustersFollowTheirSources) {
  const CloudSets sets;
  ASSERT_EQ(sets.mountain.size(), 24u);
  ASSERT_EQ(sets.morning.size(), 24u);
  ASSERT_EQ(sets.wide.size(), 64u);
  // Seed 12345699 begins 2187100863, 3114512659. In [-450, 450]: 901 buckets of 4766889
  // give 458 and 653, so z = 8 and x = 203; [15, 60]: 46 buckets of 93368854 give 23, y = 38;
  // [5, 9]: 5 buckets of 858993459 give 2, seven puffs; [-50, 50]: 101 buckets of 42524428
  // give 51 and 73 (z = 1, x = 23); [60, 120]: 61 buckets of 70409299 give 31, y = 91.
  const CloudCluster& m = sets.mountain[0];
  EXPECT_EQ(m.centre.z, 8);
  EXPECT_EQ(m.centre.y, 38);
  EXPECT_EQ(m.centre.x, 203);
  ASSERT_EQ(m.puffs.size(), 7u);
  EXPECT_EQ(m.puffs[0].z, 1);
  EXPECT_EQ(m.puffs[0].y, 91);
  EXPECT_EQ(m.puffs[0].x, 23);
  // Morning: [-600, 600] gives 611 and 870 (z = 11, x = 270), [20, 40] y = 30, [6, 10] 8
  // puffs, [-60, 60] 61 and 87 (z = 1, x = 27), [70, 150] y = 111.
  const CloudCluster& h = sets.morning[0];
  EXPECT_EQ(h.centre.z, 11);
  EXPECT_EQ(h.centre.y, 30);
  EXPECT_EQ(h.centre.x, 270);
  ASSERT_EQ(h.puffs.size(), 8u);
  EXPECT_EQ(h.puffs[0].z, 1);
  EXPECT_EQ(h.puffs[0].y, 111);
  EXPECT_EQ(h.puffs[0].x, 27);
  // Wide: seed 4115233 begins 1090867733, in [-300, 300] (601 buckets of 7146368) 152, so
  // v = -148 and x = -158; seed 6172849 begins 4258824643, in [-500, 500] z = 492; then y = 50
  // in [40, 60], 7 puffs in [5, 8], the first puff (1, 99, 23). The set is sorted afterwards,
  // so the cluster is found by its centre.
  bool found = false;
  for (const CloudCluster& c : sets.wide)
    if (c.centre.x == -158 && c.centre.z == 492 && c.centre.y == 50) {
      found = true;
      ASSERT_EQ(c.puffs.size(), 7u);
      EXPECT_EQ(c.puffs[0].z, 1);
      EXPECT_EQ(c.puffs[0].y, 99);
      EXPECT_EQ(c.puffs[0].x, 23);
    }
  EXPECT_TRUE(found);
  const Vec3 seaEye{0, 160, 350};
  auto d2 = [&](const Vec3& c) {
    return (c.x - seaEye.x) * (c.x - seaEye.x) + (c.y - seaEye.y) * (c.y - seaEye.y) +
           (c.z - seaEye.z) * (c.z - seaEye.z);
  };
  for (size_t i = 1; i < sets.wide.size(); ++i) {
    EXPECT_GE(d2(sets.wide[i - 1].centre), d2(sets.wide[i].centre)) << i;
    EXPECT_GE(std::fabs(sets.wide[i].centre.x), 10) << i;
  }
}

TEST(CloudSetsTest, SortByEyePutsTheFarthestFirst) {
  CloudSet set(3);
  set[0].centre = Vec3{10, 0, 0};
  set[1].centre = Vec3{300, 0, 0};
  set[2].centre = Vec3{-50, 0, 0};
  SortByEye(set, Vec3{0, 0, 0});
  EXPECT_EQ(set[0].centre.x, 300);
  EXPECT_EQ(set[1].centre.x, -50);
  EXPECT_EQ(set[2].centre.x, 10);
}

TEST(CloudSetsTest, SortByEyeKeepsTheOrderOfClustersAtEqualDistances) {
  // Centres on the axes at four distances from the eye, so that many share a distance
  // exactly; each cluster is told apart by its puff count. The result must be the one a
  // stable sort gives.
  CloudSet set;
  for (int i = 0; i < 40; ++i) {
    CloudCluster c;
    const double r = 10.0 * (1 + (i * 7) % 4), s = i % 2 ? -r : r;
    c.centre = (i / 2) % 2 ? Vec3{s, 0, 0} : Vec3{0, 0, s};
    c.puffs.resize(static_cast<size_t>(i));
    set.push_back(c);
  }
  CloudSet expected = set;
  std::stable_sort(expected.begin(), expected.end(), [](const CloudCluster& a, const CloudCluster& b) {
    auto d2 = [](const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; };
    return d2(a.centre) > d2(b.centre);
  });
  SortByEye(set, Vec3{0, 0, 0});
  ASSERT_EQ(set.size(), expected.size());
  for (size_t i = 0; i < set.size(); ++i) EXPECT_EQ(set[i].puffs.size(), expected[i].puffs.size()) << i;
}

TEST(CloudSetsTest, TheNearestSeaClusterIsRecycledToTheFront) {
  CloudSets sets;
  CloudSets twin;  // its k1 has made the same 64 draws: its next one is the recycled x
  const int32_t v = twin.k1();
  const double nextX = v < 0 ? v - 10 : v + 10;
  sets.wide.back().centre.z = 480 - 2 * 0.5;  // reaches 480 exactly: not past it yet
  const CloudCluster last = sets.wide.back();
  DriftSeaClouds(sets, 0.5);
  EXPECT_EQ(sets.wide.back().centre.z, 480);
  EXPECT_EQ(sets.wide.back().centre.x, last.centre.x);
  sets.wide.back().centre.z = 481 - 2 * 0.5;
  const double firstZ = sets.wide.front().centre.z;
  DriftSeaClouds(sets, 0.5);
  ASSERT_EQ(sets.wide.size(), 64u);
  EXPECT_EQ(sets.wide.front().centre.z, -519);
  EXPECT_EQ(sets.wide.front().centre.x, nextX);
  EXPECT_EQ(sets.wide.front().centre.y, last.centre.y);
  EXPECT_EQ(sets.wide.front().puffs.size(), last.puffs.size());
  EXPECT_EQ(sets.wide[1].centre.z, firstZ + 2 * 0.5);  // the others drifted by 2 x step
}

TEST(CloudSetsTest, SinkingLowersOnlyFarClustersAndFieldCloudsFadeOut) {
  EXPECT_EQ(SunkenPuffLift(Vec3{0, 0, -200}, true), 0.0);
  EXPECT_EQ(SunkenPuffLift(Vec3{0, 0, -300}, true), -10.0);
  EXPECT_EQ(SunkenPuffLift(Vec3{0, 0, -300}, false), 0.0);
  struct Case {
    int tick;
    double opacity;
  } cases[] = {{9000, 1}, {16000, 1}, {18500, 0.5}, {21000, 0}, {24000, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FieldCloudOpacity(c.tick), c.opacity) << c.tick;
}

TEST(CloudSetsTest, PuffsUnderFortyPixelsOfRadiusTakeTheCoarseMesh) {
  // At 45 degrees and 720 pixels, a unit one unit away is 360 / tan(22.5) = 869.1 pixels:
  // cloud1 (radius 34) is 40 pixels across its radius at 738.8 units, cloud0 (26) at 565.0.
  struct Case {
    int kind;
    double distance, height;
    bool far;
  } cases[] = {
      {1, 730, 720, false}, {1, 745, 720, true},  {0, 560, 720, false},
      {0, 570, 720, true},  {1, 365, 360, false}, {1, 375, 360, true},  // half the window, half as far
      {1, 0, 720, false},                                                // at the eye
  };
  for (const Case& c : cases)
    EXPECT_EQ(DrawnAsFarPuff(c.kind, c.distance, c.height, 45), c.far)
        << c.kind << " " << c.distance << " " << c.height;
  // A narrower view magnifies: the same puff is near again.
  EXPECT_FALSE(DrawnAsFarPuff(1, 745, 720, 30));
}

// The part of the picture the layer of clouds is laid over: whole cells of a 16 x 9 grid, one
// area per run of cells in a row.
TEST(CloudRegionTest, CoversTheCellsTheDiscsReachMergedAlongEachRow) {
  struct Case {
    const char* name;
    std::vector<PuffDisc> discs;
    std::vector<PictureArea> region;
  };
  const double c = 1 / 16.0, r = 1 / 9.0;
  const Case cases[] = {
      {"no puffs", {}, {}},
      {"one small puff inside one cell", {{0.5 + c / 2, 0.5, 0.01, 0.01}}, {{8 * c, 4 * r, 9 * c, 5 * r}}},
      {"a puff over cell borders", {{0.5, 0.5, 1.5 * c, 0.6 * r}},
       {{6 * c, 3 * r, 10 * c, 4 * r}, {6 * c, 4 * r, 10 * c, 5 * r}, {6 * c, 5 * r, 10 * c, 6 * r}}},
      {"two puffs in one row, apart", {{0.1, 0.05, 0.01, 0.01}, {0.9, 0.05, 0.01, 0.01}},
       {{1 * c, 0, 2 * c, r}, {14 * c, 0, 15 * c, r}}},
      {"two puffs in one row, side by side", {{1.5 * c, 0.05, 0.01, 0.01}, {2.5 * c, 0.05, 0.01, 0.01}},
       {{1 * c, 0, 3 * c, r}}},
      {"off the picture, or no size", {{-0.2, 0.5, 0.1, 0.1}, {0.5, 1.3, 0.2, 0.2}, {0.5, 0.5, 0, 0}},
       {}},
      {"reaching in from beyond the edge", {{-0.05, 0.5, 0.07, 0.01}}, {{0, 4 * r, c, 5 * r}}},
  };
  std::vector<PictureArea> region = {{0, 0, 1, 1}};  // what was there is dropped
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CloudRegion(k.discs, region);
    ASSERT_EQ(region.size(), k.region.size());
    for (size_t i = 0; i < region.size(); ++i) {
      EXPECT_NEAR(region[i].left, k.region[i].left, 1e-12) << i;
      EXPECT_NEAR(region[i].top, k.region[i].top, 1e-12) << i;
      EXPECT_NEAR(region[i].right, k.region[i].right, 1e-12) << i;
      EXPECT_NEAR(region[i].bottom, k.region[i].bottom, 1e-12) << i;
    }
  }
  // A puff that fills the view covers every row from edge to edge.
  CloudRegion({{0.5, 0.5, 3, 3}}, region);
  ASSERT_EQ(region.size(), 9u);
  for (const PictureArea& a : region) {
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.right, 1);
  }
}

// The region is worked out from kPuffReach: every vertex of the shipped puff meshes (and of
// their coarse copies) must lie within it of the mesh's middle.
TEST(CloudRegionTest, EveryPuffMeshLiesWithinThePuffReach) {
  for (const char* name : {"cloud0", "cloud1", "cloud0-far", "cloud1-far"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string("data/Cloud/") + name + ".csv");
    ASSERT_TRUE(in) << "run from the staged tree";
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const int count = std::stoi(line.substr(line.find(',') + 1));
    std::getline(in, line);  // the column names
    double reach = 0;
    for (int i = 0; i < count && std::getline(in, line); ++i) {
      std::istringstream fields(line);
      double x = 0, y = 0;
      char comma = 0;
      fields >> x >> comma >> y;
      reach = std::max(reach, std::hypot(x, y));
    }
    EXPECT_GT(reach, 20.0);  // the file was read
    EXPECT_LE(reach, kPuffReach);
  }
}

TEST(CloudSetsTest, MorningDriftFollowsTheTickWhateverTheFrames) {
  CloudSets a, b;
  const Vec3 start = a.morning[3].centre;
  for (int t = 33000; t <= 34000; t += 7) DriftMorningClouds(a, t);
  DriftMorningClouds(a, 34000);
  DriftMorningClouds(b, 34000);
  EXPECT_NEAR(a.morning[3].centre.x, start.x - 72, 1e-9);
  EXPECT_NEAR(a.morning[3].centre.z, start.z + 72, 1e-9);
  EXPECT_NEAR(b.morning[3].centre.x, a.morning[3].centre.x, 1e-9);
}

TEST(LensFlareTest, SceneArgumentsFollowTheirWindows) {
  struct Case {
    const char* scene;
    FlareArguments args;
    bool ghosts;
    double intensity;
  } cases[] = {
      {"mountain 5200", MountainFlare(5200), false, 0.0},
      {"mountain 5400", MountainFlare(5400), false, 1 - 100 / 300.0},
      {"mountain 5500", MountainFlare(5500), false, 1.0},
      {"mountain 5800", MountainFlare(5800), true, 1.0},
      {"mountain 6250", MountainFlare(6250), false, 0.5},
      {"mountain 7000", MountainFlare(7000), false, 0.0},
      {"mountain 7900", MountainFlare(7900), true, 1.0},
      {"field 11140", FieldFlare(11140), false, 1 - 10 / 600.0},
      {"field 11150", FieldFlare(11150), false, 1 - 20 / 600.0},
      {"field 11151", FieldFlare(11151), false, 1.0},
      {"field 14000", FieldFlare(14000), false, 1 - 400 / 600.0},
      {"field 15000", FieldFlare(15000), false, 0.0},
      {"field 16200", FieldFlare(16200), false, 1.0},
      {"sea", SeaFlare(28000), false, 1.0},
      {"city morning bar 37", CityMorningFlare(37), false, 1.0},
      {"city morning bar 38", CityMorningFlare(38), true, 1.0},
      {"city day", CityDayFlare(50000), false, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.args.ghosts, c.ghosts) << c.scene;
    EXPECT_DOUBLE_EQ(c.args.intensity, c.intensity) << c.scene;
  }
}

TEST(LensFlareTest, VisibilityGhostsAndStreaks) {
  const FlareArguments ghosts{true, 1.0};
  struct Case {
    Vec3 sun;
    size_t sprites;
  } cases[] = {
      {{320, 240, 0.5}, 13},  {{-79, 240, 0.5}, 13}, {{-80, 240, 0.5}, 0},
      {{640, 240, 0.5}, 0},   {{639.5, -79.5, 0.5}, 13}, {{320, 480, 0.5}, 0},
      {{320, 240, 1.5}, 0},   {{320, 240, -0.2}, 0},  {{320, 240, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LayOutFlare(c.sun, 640, 480, ghosts).size(), c.sprites)
        << c.sun.x << "," << c.sun.y << "," << c.sun.z;

  // Sun at (420, 140) in 640 x 480: mid (320, 240), g = (-200, 200), k = |(100, -100)| / 2000 + 0.3.
  const auto s = LayOutFlare(Vec3{420, 140, 0.5}, 640, 480, ghosts);
  ASSERT_EQ(s.size(), 13u);
  const double k = std::hypot(100.0, 100.0) / 800 * 0.4 + 0.3;
  EXPECT_FALSE(s[0].streak);
  EXPECT_EQ(s[0].texture, 1);
  EXPECT_DOUBLE_EQ(s[0].scale, 3 * k);
  EXPECT_EQ(s[0].color, 0x1EFFFFFFu);
  EXPECT_EQ(s[3].texture, 2);
  EXPECT_DOUBLE_EQ(s[3].x, 420 - 0.8 * 200);
  EXPECT_DOUBLE_EQ(s[3].y, 140 + 0.8 * 200);
  EXPECT_DOUBLE_EQ(s[3].scale, 7 * k);
  EXPECT_EQ(s[3].color, 0x78FFFFFFu);
  // Streaks: flare3 at the sun, alpha = intensity x 40, turned by (x - 640) / n degrees.
  const double e = 420 - 640.0;
  EXPECT_TRUE(s[4].streak);
  EXPECT_EQ(s[4].texture, 3);
  EXPECT_EQ(s[4].color, 0x28FFFFFFu);
  EXPECT_DOUBLE_EQ(s[4].angle, e / 20 * M_PI / 180);
  EXPECT_DOUBLE_EQ(s[5].angle, e / 15 * M_PI / 180 + M_PI / 6);
  EXPECT_DOUBLE_EQ(s[12].angle, e / 30 * M_PI / 180 + 3 * M_PI / 4);
  EXPECT_DOUBLE_EQ(s[9].sx, (900 - 140) / 200.0);
  EXPECT_DOUBLE_EQ(s[12].sx, (820 - 140) / 180.0);
  EXPECT_EQ(s[12].sy, 1.0);
  // Without ghosts only the nine streaks; intensity 0 keeps them, with alpha 0.
  const auto faint = LayOutFlare(Vec3{420, 140, 0.5}, 640, 480, FlareArguments{false, 0.0});
  ASSERT_EQ(faint.size(), 9u);
  EXPECT_EQ(faint[0].color, 0x00FFFFFFu);
}

TEST(TerrainTest, TilesJoinEdgeToEdgeWithNudgedWindows) {
  EXPECT_DOUBLE_EQ(TerrainTilePosition(0).x, -288);
  EXPECT_DOUBLE_EQ(TerrainTilePosition(0).z, 288);
  EXPECT_DOUBLE_EQ(TerrainTilePosition(15).x, 288);
  EXPECT_DOUBLE_EQ(TerrainTilePosition(15).z, -288);
  const auto first = LandTileWindow(0), last = LandTileWindow(15);
  EXPECT_DOUBLE_EQ(first[2], 1 / 1031.0);
  EXPECT_DOUBLE_EQ(first[3], 1 / 1031.0);
  EXPECT_DOUBLE_EQ(last[2], 0.75 - 5 / 1031.0);
  EXPECT_DOUBLE_EQ(last[3], 0.75 - 5 / 1031.0);
  // The grid's texture coordinates run 0 .. 128/129: a tile's far edge reads within a
  // hundredth of a texel (of 1024) of where its neighbour's near edge reads.
  for (int i = 0; i < 3; ++i) {
    const double farEdge = LandTileWindow(i)[2] + 0.25 * 128 / 129;
    const double nearEdge = LandTileWindow(i + 1)[2];
    EXPECT_LT(std::fabs(farEdge - nearEdge) * 1024, 0.01) << i;
  }
}

TEST(TerrainTest, BoxesOutsideTheViewAreNotSeen) {
  // With the identity as the view-projection the view is the box x, y in -1..1, z in 0..1.
  const Mat4 identity;
  struct Case {
    Vec3 lo, hi;
    bool seen;
  };
  const Case cases[] = {
      {{-0.5, -0.5, 0.2}, {0.5, 0.5, 0.8}, true},    // inside
      {{0.9, -3, -5}, {4, 3, 5}, true},              // crosses the right side
      {{-4, -4, -4}, {4, 4, 4}, true},               // holds the whole view
      {{1.1, -0.5, 0.2}, {3, 0.5, 0.8}, false},      // right of it
      {{-3, -0.5, 0.2}, {-1.1, 0.5, 0.8}, false},    // left
      {{-0.5, 1.1, 0.2}, {0.5, 2, 0.8}, false},      // above
      {{-0.5, -2, 0.2}, {0.5, -1.1, 0.8}, false},    // below
      {{-0.5, -0.5, -2}, {0.5, 0.5, -0.1}, false},   // in front of the near plane
      {{-0.5, -0.5, 1.1}, {0.5, 0.5, 2}, false},     // beyond the far plane
      {{2, 2, 0.5}, {3, 3, 0.6}, false},             // off a corner
  };
  for (const Case& c : cases) EXPECT_EQ(BoxMayBeSeen(identity, c.lo, c.hi), c.seen) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
}

TEST(TerrainTest, ABoxBehindAPerspectiveCameraIsNotSeen) {
  // Looking down +z from the origin (w = z, depth 0 at z = 0.1): a box behind the eye lies in
  // front of the near plane; one beside the view lies right of it.
  Mat4 perspective;
  perspective.m[2][3] = 1;  // w = z
  perspective.m[3][3] = 0;
  perspective.m[2][2] = 1.001;  // z' = 1.001 z - 0.1: depth 0 at z = 0.1
  perspective.m[3][2] = -0.1;
  EXPECT_FALSE(BoxMayBeSeen(perspective, Vec3{-1, -1, -20}, Vec3{1, 1, -10}));
  EXPECT_TRUE(BoxMayBeSeen(perspective, Vec3{-1, -1, 10}, Vec3{1, 1, 20}));
  EXPECT_FALSE(BoxMayBeSeen(perspective, Vec3{30, -1, 10}, Vec3{40, 1, 20}));  // beside it
}

}  // namespace
