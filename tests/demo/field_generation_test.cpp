/*
 * Checks the generators of the star field, shooting-star trail, grass and butterflies against
 * values worked by hand from the first raw outputs of a seeded random source. FieldSources holds
 * several sources that start with the same outputs, so kRaw[0] serves as the first draw of a size,
 * an angle and a position alike. The generators advance the sources they are given, so call order
 * matters: the trail's images depend on the star field having been generated first, and a second
 * grass mesh goes on from the first one's draws. Whole meshes are then checked for properties such
 * as distance, width and order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "demo/field_generation.h"

namespace {

// The first raw outputs of a source seeded 12345699.
constexpr uint32_t kRaw[3] = {2187100863u, 3114512659u, 121316200u};
constexpr double kPi = 3.14159265358979323846;

// Scales a 32-bit output by 1/2^32, so the result reaches 0 but not 1. The three kRaw values
// become about 0.509, 0.725 and 0.028.
double Unit(uint32_t raw) {
  return raw * (1.0 / 4294967296.0);
}

// Interpolates in double and rounds to float once, at the end. With lo 0.1 and hi 0.9, kRaw[0]
// gives 0.507 and kRaw[1] gives 0.680.
float UnitFloat(uint32_t raw, float lo, float hi) {
  return static_cast<float>(lo + Unit(raw) * (static_cast<double>(hi) - lo));
}

// p turned by -phi about the unit axis a (the sense the generators' matrix turns points).
void Turn(const double a[3], double phi, const double p[3], double out[3]) {
  // Rodrigues' rotation formula; subtracting the cross term instead of adding it is what makes the
  // turn -phi. For the axis (0, 1, 0) and phi = pi/2, the point (0, 0, 1500) goes to (-1500, 0,
  // 0).
  const double k = std::cos(phi), q = std::sin(phi);
  const double dot = a[0] * p[0] + a[1] * p[1] + a[2] * p[2];
  const double cross[3] = {a[1] * p[2] - a[2] * p[1], a[2] * p[0] - a[0] * p[2],
                           a[0] * p[1] - a[1] * p[0]};
  for (int i = 0; i < 3; ++i) out[i] = p[i] * k - cross[i] * q + a[i] * dot * (1 - k);
}

TEST(StarFieldTest, SizeMultipliersFollowTheRawBits) {
  struct Case {
    uint32_t r;
    double factor;
  };
  // A multiple of 20 triples the size and a multiple of 200 gives six times. 200 and 400 are
  // multiples of both and must give 6, not 18, while 210 leaves 10 modulo 20 and changes nothing.
  const Case cases[] = {{7, 1}, {20, 3}, {60, 3}, {200, 6}, {400, 6}, {210, 1}, {0, 6}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(StarSize(3.0, c.r), 3.0 * (3.0 / 3.2) * (3.0 / 3.2) * c.factor) << c.r;
  }
  EXPECT_NEAR(StarSize(2.2, 1), 1.0398, 1e-4);  // the smallest base size
  // 3.2 is the upper end of the base sizes and the one the cubic falloff leaves as it is; smaller
  // sizes shrink, 2.2 to about 1.04.
  EXPECT_NEAR(StarSize(3.2, 1), 3.2, 1e-12);
}

TEST(StarFieldTest, FirstStarMatchesHandWorkedDraws) {
  FieldSources sources;
  std::vector<MeshVertex> stars;
  GenerateStarField(sources, stars);
  // 10000 stars of four vertices each.
  ASSERT_EQ(stars.size(), 40000u);

  // The base size is 2.2 + 0.509 = 2.709, which the falloff reduces to a half-side of about 1.942.
  const double s = 2.2 + Unit(kRaw[0]);
  const double size = s * (s / 3.2) * (s / 3.2);  // 2187100863 mod 20 = 3: no multiplier
  const double t1 = -kPi + Unit(kRaw[0]) * 2 * kPi;
  const double t2 = -kPi + Unit(kRaw[1]) * 2 * kPi;
  const double phi = -kPi + Unit(kRaw[2]) * 2 * kPi;
  // This is a unit vector by construction, so dividing by its length only removes rounding error.
  double axis[3] = {std::cos(t2) * std::sin(t1), std::cos(t1), std::sin(t1) * std::sin(t2)};
  const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  for (double& v : axis) v /= len;
  // Corner order is top left, bottom left, top right, bottom right, so vertices 0 and 3 of a quad
  // are opposite; the other tests rely on that to find centres and sizes.
  const double corners[4][3] = {
      {-size, size, 1500}, {-size, -size, 1500}, {size, size, 1500}, {size, -size, 1500}};
  // 3114512659 mod 4 is 3, so this star uses the last quarter of the texture, u from 0.75 to 1.
  // Quarters are exact in float, which allows the equality checks below.
  const float u0 = 0.25f * (kRaw[1] % 4);  // the bits source's second output picks the image
  const float us[4] = {u0, u0, u0 + 0.25f, u0 + 0.25f};
  const float vs[4] = {0, 1, 0, 1};
  for (int c = 0; c < 4; ++c) {
    double p[3];
    Turn(axis, phi, corners[c], p);
    // Floats near 1500 lie about 0.00012 apart, so the tolerance leaves room for several
    // roundings.
    EXPECT_NEAR(stars[c].x, p[0], 1e-3) << c;
    EXPECT_NEAR(stars[c].y, p[1], 1e-3) << c;
    EXPECT_NEAR(stars[c].z, p[2], 1e-3) << c;
    EXPECT_EQ(stars[c].u, us[c]);
    EXPECT_EQ(stars[c].v, vs[c]);
    EXPECT_EQ(stars[c].ny, 1.0f);
  }
}

TEST(StarFieldTest, EveryStarLiesOnTheSkySphereWithAKnownSize) {
  FieldSources sources;
  std::vector<MeshVertex> stars;
  GenerateStarField(sources, stars);
  int tripled = 0, sixfold = 0;
  for (size_t q = 0; q < stars.size(); q += 4) {
    // Opposite corners of a square of half-side h lie 2h x sqrt(2) apart.
    const double dx = stars[q].x - stars[q + 3].x, dy = stars[q].y - stars[q + 3].y,
                 dz = stars[q].z - stars[q + 3].z;
    const double h = std::sqrt(dx * dx + dy * dy + dz * dz) / (2 * std::sqrt(2.0));
    // The bounds follow from StarSize: the smallest plain star has a half-side of 1.0398, and the
    // largest sixfold one stays below 3.2 x 6 = 19.2.
    ASSERT_GT(h, 1.03);
    ASSERT_LT(h, 3.2 * 6 + 1e-3);
    // Tripled stars reach at most 9.6; only sixfold ones are larger.
    if (h > 3.2 * 3 + 1e-3) ++sixfold;
    else if (h > 3.2 + 1e-3) ++tripled;
    const double cx = (stars[q].x + stars[q + 3].x) / 2, cy = (stars[q].y + stars[q + 3].y) / 2,
                 cz = (stars[q].z + stars[q + 3].z) / 2;
    ASSERT_NEAR(std::sqrt(cx * cx + cy * cy + cz * cz), 1500.0, 0.01);
  }
  // About one star in 20 is enlarged; one in 200 is six times its base size (about two
  // thirds of those have a base size above 1.6 and so pass 9.6).
  EXPECT_GT(tripled + sixfold, 350);
  // The odds give about 500 of 10000, but the tally runs slightly low: a tripled star of base size
  // 1.04 reaches only 3.12, under the 3.2 limit, and counts as plain.
  EXPECT_LT(tripled + sixfold, 650);
  EXPECT_GT(sixfold, 10);
  EXPECT_LT(sixfold, 60);
}

// The star field has to be generated first from the same sources, because the trail's images are
// compared with the outputs that follow the stars' draws.
TEST(ShootingStarTest, TrailSpansPointThreeOneEightRadiansAndContinuesTheBits) {
  FieldSources sources;
  std::vector<MeshVertex> stars, trail;
  GenerateStarField(sources, stars);
  GenerateShootingStarTrail(sources, trail);
  ASSERT_EQ(trail.size(), 640u);
  // Angle of a quad's centre about the vertical axis, 0 being straight along +z. The checks use
  // absolute differences, so they do not fix which way the trail runs.
  auto angle = [&](size_t quad) {
    const MeshVertex* v = &trail[quad * 4];
    const double cx = (v[0].x + v[3].x) / 2, cz = (v[0].z + v[3].z) / 2;
    return std::atan2(cx, cz);
  };
  EXPECT_NEAR(angle(0), 0.0, 1e-6);
  // 160 heads leave 159 gaps of 0.002 radians: 159 x 0.002 = 0.318.
  EXPECT_NEAR(std::fabs(angle(159) - angle(0)), 0.318, 1e-5);
  EXPECT_NEAR(std::fabs(angle(1) - angle(0)), 0.002, 1e-6);
  // Every head is 7 units square and upright.
  EXPECT_NEAR(trail[4 * 80].y - trail[4 * 80 + 1].y, 7.0, 1e-4);

  // The image of each head comes from the bits source after the 20000 star draws.
  RandomSource bits(12345699u);
  // Each star takes two outputs, one for the size multiplier and one for the image, hence 2 x
  // 10000. An extra or dropped draw per star would shift the images of the trail.
  for (int i = 0; i < 20000; ++i) bits.Next();
  for (int q = 0; q < 160; ++q) {
    const float u0 = 0.25f * (bits.Next() % 4);
    ASSERT_EQ(trail[q * 4].u, u0) << q;
    ASSERT_EQ(trail[q * 4 + 2].u, u0 + 0.25f) << q;
  }
}

// An 8 x 4 height image whose red bytes count up, and a normal image of the same shape.
Image CountingImage(uint32_t base) {
  // With 32 pixels the channels stay within a byte: red ends at base + 217, green at 162, blue at
  // 195. A base above 38 would carry red into the alpha bits.
  Image img(8, 4);
  for (uint32_t i = 0; i < img.pixels.size(); ++i) {
    const uint32_t r = base + i * 7, g = 255 - i * 3, b = 40 + i * 5;
    img.pixels[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
  return img;
}

TEST(GrassTest, FirstTuftMatchesHandWorkedDraws) {
  const Image height = CountingImage(10), normals = CountingImage(0);
  FieldSources sources;
  std::vector<MeshVertex> grass;
  GenerateGrass(sources, height, normals, grass);
  // 10000 tufts, each of three crossed quads with four vertices.
  ASSERT_EQ(grass.size(), 120000u);

  // The first draw places the tuft along z and the second along x. The extra height below comes
  // from another source, which is why it starts again at kRaw[0].
  const float a = UnitFloat(kRaw[0], 0.1f, 0.9f);
  const float b = UnitFloat(kRaw[1], 0.1f, 0.9f);
  const float e1 = UnitFloat(kRaw[0], 0.0f, 2.5f), e2 = UnitFloat(kRaw[1], 0.0f, 2.5f),
              e3 = UnitFloat(kRaw[2], 0.0f, 2.5f);
  // Three draws below 2.5 are added, here about 1.273 + 1.813 + 0.071 = 3.157; the sum stays below
  // 7.5, the limit the next test uses.
  const float h = e3 + (e2 + e1);
  const uint32_t col = 5, row = 1;  // floor(0.680 x 8), floor((1 - 0.507) x 4)
  ASSERT_EQ(static_cast<uint32_t>(b * 8), col);
  ASSERT_EQ(static_cast<uint32_t>((1 - a) * 4), row);
  // Index 5 + 1 x 8 = 13, where the height image's red is 10 + 91 = 101, so the ground lies at 101
  // / 7.3 = 13.84. The row is counted from 1 - a, so greater z reads a row nearer the top of the
  // image.
  const uint32_t index = col + row * 8;
  const double y = (10 + index * 7) / 7.3;
  const float nx = static_cast<float>(((index * 7) / 255.0 - 0.5) * 2);
  const float ny = static_cast<float>(((255 - index * 3) / 255.0 - 0.5) * 2);
  const float nz = static_cast<float>(((40 + index * 5) / 255.0 - 0.5) * 2);
  // The field is 768 units wide and centred on the origin, which puts this tuft near x = 138.3, z
  // = 5.7.
  const double cx = (b - 0.5) * 768, cz = (a - 0.5) * 768;

  struct Expect {
    double x, y, z;
    float u, v;
  };
  const Expect quad0[4] = {{cx - 10, y + 5 + h, cz, 0, 0},
                           {cx - 10, y, cz, 0, 1},
                           {cx + 10, y + 5 + h, cz, 1, 0},
                           {cx + 10, y, cz, 1, 1}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(grass[c].x, quad0[c].x, 1e-4) << c;
    EXPECT_NEAR(grass[c].y, quad0[c].y, 1e-4) << c;
    EXPECT_NEAR(grass[c].z, quad0[c].z, 1e-4) << c;
    EXPECT_EQ(grass[c].u, quad0[c].u);
    EXPECT_EQ(grass[c].v, quad0[c].v);
    EXPECT_EQ(grass[c].nx, nx);
    EXPECT_EQ(grass[c].ny, ny);
    EXPECT_EQ(grass[c].nz, nz);
  }
  // The third quad runs from (5, -8.66) to (-5, 8.66) about the centre.
  EXPECT_NEAR(grass[8].x, cx + 5, 1e-4);
  EXPECT_NEAR(grass[8].z, cz - 8.66f, 1e-4);
  EXPECT_NEAR(grass[11].x, cx - 5, 1e-4);
  EXPECT_NEAR(grass[11].z, cz + 8.66f, 1e-4);
}

TEST(GrassTest, TuftsStayInsideTheFieldAndTheSecondMeshContinuesTheDraws) {
  const Image height = CountingImage(0), normals = CountingImage(0);
  FieldSources sources;
  std::vector<MeshVertex> first, second;
  GenerateGrass(sources, height, normals, first);
  GenerateGrass(sources, height, normals, second);
  ASSERT_EQ(second.size(), first.size());
  // Equal first tufts would mean that the second call had restarted the sources and laid the same
  // grass twice.
  EXPECT_NE(first[0].x, second[0].x);
  for (const auto* mesh : {&first, &second}) {
    for (size_t t = 0; t < mesh->size(); t += 12) {
      const MeshVertex* v = &(*mesh)[t];
      const double cx = (v[0].x + v[2].x) / 2, cz = (v[0].z + v[2].z) / 2;
      // Draws between 0.1 and 0.9 keep centres within 0.4 x 768 = 307.2 of the origin. Blades may
      // reach 10 units further, so the centre is tested and not the vertices.
      ASSERT_LE(std::fabs(cx), 307.2 + 1e-3);
      ASSERT_LE(std::fabs(cz), 307.2 + 1e-3);
      for (int q = 0; q < 3; ++q) {
        const MeshVertex* k = v + 4 * q;
        const double w = std::hypot(k[2].x - k[0].x, k[2].z - k[0].z);
        ASSERT_NEAR(w, 20.0, 1e-3);
        ASSERT_EQ(k[0].y, k[2].y);  // both tops carry the tuft's extra height
        ASSERT_EQ(k[1].y, k[3].y);
        const double extra = k[0].y - k[1].y - 5.0;
        ASSERT_GE(extra, -1e-4);
        ASSERT_LT(extra, 7.5);
      }
    }
  }
}

TEST(GrassTest, MissingImagesGiveFlatUprightGrass) {
  FieldSources sources;
  std::vector<MeshVertex> grass;
  GenerateGrass(sources, Image(), Image(), grass);
  ASSERT_EQ(grass.size(), 120000u);
  // 97 leaves 1 when divided by 12, so successive samples step through all twelve vertex positions
  // of a tuft instead of hitting the same one.
  for (size_t i = 0; i < grass.size(); i += 97) {
    ASSERT_EQ(grass[i].ny, 1.0f);
    ASSERT_EQ(grass[i].nx, 0.0f);
    // v is 1 at the bottom corners; the tops still carry the blade height, so only the bottoms
    // must lie at 0.
    if (grass[i].v == 1.0f) {
      ASSERT_EQ(grass[i].y, 0.0f);
    }
  }
}

TEST(GrassTest, OrderingKeepsEveryTuftAndPutsTheNearestFirst) {
  const Image height = CountingImage(0), normals = CountingImage(0);
  FieldSources sources;
  std::vector<MeshVertex> a, b;
  GenerateGrass(sources, height, normals, a);
  GenerateGrass(sources, height, normals, b);
  // Stores twice the centre, without halving. Reordered tufts keep the same coordinates and hence
  // the same sums, so the lists can be compared exactly later.
  auto centres = [](const std::vector<MeshVertex>& m, std::vector<std::pair<float, float>>& out) {
    for (size_t t = 0; t < m.size(); t += 12) out.push_back({m[t].x + m[t + 2].x, m[t].z + m[t + 2].z});
  };
  std::vector<std::pair<float, float>> before, after;
  centres(a, before);
  centres(b, before);
  for (GrassOrder order : {GrassOrder::Day, GrassOrder::Night}) {
    std::vector<MeshVertex> oa = a, ob = b;
    OrderGrassTufts(oa, ob, order);
    ASSERT_EQ(oa.size(), a.size());
    after.clear();
    // Both meshes go into one list, first mesh first, so the order is also checked across the
    // boundary between them.
    centres(oa, after);
    centres(ob, after);
    // Smaller keys come first. By day that is the largest x + z: (300, 300) has key -600 and
    // precedes (0, 0). By night it is the squared distance from (-10, -10), for which (0, 0) has
    // key 200.
    auto key = [order](const std::pair<float, float>& c) {
      const double x = c.first / 2, z = c.second / 2;
      return order == GrassOrder::Day ? -(x + z) : (x + 10) * (x + 10) + (z + 10) * (z + 10);
    };
    for (size_t i = 1; i < after.size(); ++i) ASSERT_LE(key(after[i - 1]), key(after[i]) + 0.05);
    std::vector<std::pair<float, float>> sortedBefore = before, sortedAfter = after;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(sortedAfter.begin(), sortedAfter.end());
    // Equal sorted lists show that no centre was lost, added or duplicated while tufts moved
    // between the two meshes.
    EXPECT_EQ(sortedBefore, sortedAfter);
  }
}

TEST(ButterflyTest, FirstButterflyMatchesHandWorkedDraws) {
  FieldSources sources;
  const auto flies = GenerateButterflies(sources);
  // x and z alternate on one source, so the next butterfly's x is the third output, about -188.7.
  // Height comes from a source of its own, and phase and speed are again drawn from the start of
  // the sequence.
  EXPECT_DOUBLE_EQ(flies[0].x, -200 + Unit(kRaw[0]) * 400);
  EXPECT_DOUBLE_EQ(flies[0].y, 15 + Unit(kRaw[0]) * 25);
  EXPECT_DOUBLE_EQ(flies[0].z, -200 + Unit(kRaw[1]) * 400);
  EXPECT_DOUBLE_EQ(flies[0].phase, Unit(kRaw[0]) * 6.28);
  EXPECT_DOUBLE_EQ(flies[0].speed, 1.5 - 0.5 * Unit(kRaw[1]));
  EXPECT_DOUBLE_EQ(flies[1].x, -200 + Unit(kRaw[2]) * 400);
  for (const Butterfly& b : flies) {
    EXPECT_GE(b.speed, 1.0);
    EXPECT_LE(b.speed, 1.5);
  }
}

TEST(ButterflyTest, EachDrawnFrameMovesByTheFlightFormula) {
  struct Case {
    double phase, speed, t;
    double dx, dy, dz;
  };
  // At phase 0 both terms point along z: 0.5 + 0.3 = 0.8. A phase of pi/2 turns both onto x, and
  // speed 1.5 scales the step to 0.8 x 1.5 = 1.2.
  const Case cases[] = {
      {0, 1, 0, 0, 0.05, 0.8},
      {kPi / 2, 1.5, 0, 1.2, 0, 0},
      // t = 20 pi: the slow term has turned by pi, the fast one by 20 pi / 6.
      {0, 1, 20 * kPi, 0.3 * std::sin(20 * kPi / 6), -0.05, -0.5 + 0.3 * std::cos(20 * kPi / 6)},
  };
  for (const Case& c : cases) {
    // The start is away from the origin so that a step that replaced the position instead of
    // adding to it would fail.
    Butterfly b;
    b.x = 10;
    b.y = 20;
    b.z = 30;
    b.phase = c.phase;
    b.speed = c.speed;
    MoveButterfly(b, c.t);
    EXPECT_NEAR(b.x - 10, c.dx, 1e-12) << c.phase << " " << c.t;
    EXPECT_NEAR(b.y - 20, c.dy, 1e-12) << c.phase << " " << c.t;
    EXPECT_NEAR(b.z - 30, c.dz, 1e-12) << c.phase << " " << c.t;
    // A second frame at the same time moves it again by the same step.
    MoveButterfly(b, c.t);
    EXPECT_NEAR(b.x - 10, 2 * c.dx, 1e-12);
  }
  Butterfly b;
  b.phase = kPi / 2;
  EXPECT_NEAR(LeftWingAngle(b, 0), -1.3, 1e-12);
}

}  // namespace
