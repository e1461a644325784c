/*
 * Builds the vertex arrays and butterfly records of the field from seeded random sources and two
 * images. Sky quads share one route: AxisAngleRotation makes a turn, and AppendSkyQuad applies it
 * to corners 1500 units out. Grass is built tuft by tuft, and OrderGrassTufts relies on that fixed
 * layout to rearrange finished meshes. The sources are shared state that advances with each draw,
 * so the order of calls and of draws decides the result. Butterflies are not finished at loading:
 * MoveButterfly changes their records as frames are drawn.
 */
#include "demo/field_generation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSeed = 12345699u;

MeshVertex MakeVertex(double x, double y, double z, float nx, float ny, float nz, float u,
                      float v) {
  MeshVertex m;
  m.x = static_cast<float>(x);
  m.y = static_cast<float>(y);
  m.z = static_cast<float>(z);
  m.nx = nx;
  m.ny = ny;
  m.nz = nz;
  m.u = u;
  m.v = v;
  return m;
}

// Appends the quad of corners (-h, h, d), (-h, -h, d), (h, h, d), (h, -h, d) turned by m,
// textured with the star image of frame f (quarters of the texture's width).
void AppendSkyQuad(std::vector<MeshVertex>& out, const Rot3& m, double h, double d,
                   uint32_t f) {
  // h is half the side, so the quad is 2h wide. The us and vs arrays follow this corner order
  // index by index, so all three must change together.
  const double corners[4][3] = {{-h, h, d}, {-h, -h, d}, {h, h, d}, {h, -h, d}};
  // Frame 3 covers u from 0.75 to 1.0; f must stay within 0 to 3, which the callers ensure with %
  // 4.
  const float u0 = 0.25f * static_cast<float>(f);
  const float u1 = u0 + 0.25f;
  const float us[4] = {u0, u0, u1, u1};
  const float vs[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  for (int c = 0; c < 4; ++c) {
    const double* p = corners[c];
    out.push_back(MakeVertex(m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2],
                             m.m[1][0] * p[0] + m.m[1][1] * p[1] + m.m[1][2] * p[2],
                             m.m[2][0] * p[0] + m.m[2][1] * p[1] + m.m[2][2] * p[2], 0.0f,
                             1.0f, 0.0f, us[c], vs[c]));
  }
}

// The red byte of pixel `index`, or nothing when the image has no such pixel.
bool RedAt(const Image& image, size_t index, uint32_t& red) {
  if (index >= image.pixels.size()) return false;
  red = (image.pixels[index] >> 16) & 0xFFu;
  return true;
}

}  // namespace

// The constant seed repeats the same layout on each run, and a separate source per quantity keeps
// an extra draw of one kind from shifting the others.
FieldSources::FieldSources()
    : starSize(kSeed, 2.2, 3.2),
      starBits(kSeed),
      starAngle(kSeed, -kPi, kPi),
      grassPlace(kSeed, 0.1f, 0.9f),
      grassHeight(kSeed, 0.0f, 2.5f),
      flyXZ(kSeed, -200.0, 200.0),
      flyY(kSeed, 15.0, 40.0),
      flyPhase(kSeed, 0.0, 1.0) {}

Rot3 AxisAngleRotation(double ax, double ay, double az, double phi) {
  // The axis must have unit length, or the matrix would stretch points as well as turn them. About
  // (0, 1, 0), the point (0, 0, d) goes to (-d sin phi, 0, d cos phi).
  const double k = std::cos(phi);
  const double q = std::sin(phi);
  const double c = 1.0 - k;
  Rot3 r;
  r.m[0][0] = ax * ax * c + k;
  r.m[0][1] = ax * ay * c + az * q;
  r.m[0][2] = ax * az * c - ay * q;
  r.m[1][0] = ax * ay * c - az * q;
  r.m[1][1] = ay * ay * c + k;
  r.m[1][2] = ay * az * c + ax * q;
  r.m[2][0] = ax * az * c + ay * q;
  r.m[2][1] = ay * az * c - ax * q;
  r.m[2][2] = az * az * c + k;
  return r;
}

double StarSize(double s, uint32_t r) {
  // The square of s / 3.2 favours small stars: 3.2 stays 3.2, but 2.2 shrinks to about 1.04. A
  // multiple of 200 is also a multiple of 20, so it passes both tests and ends up six times as
  // large.
  double size = s * (s / 3.2) * (s / 3.2);
  if (r % 20u == 0) size *= 3.0;
  if (r % 200u == 0) size *= 2.0;
  return size;
}

void GenerateStarField(FieldSources& sources, std::vector<MeshVertex>& out) {
  out.clear();
  out.reserve(static_cast<size_t>(kStarQuads) * 4);
  for (int i = 0; i < kStarQuads; ++i) {
    const double s = sources.starSize();
    // Each star takes two values from starBits, this one for its size and a later one for its
    // image.
    const double size = StarSize(s, sources.starBits.Next());
    const double t1 = sources.starAngle();
    const double t2 = sources.starAngle();
    double ax = std::cos(t2) * std::sin(t1);
    double ay = std::cos(t1);
    double az = std::sin(t1) * std::sin(t2);
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= len;
    ay /= len;
    az /= len;
    const double phi = sources.starAngle();
    const Rot3 m = AxisAngleRotation(ax, ay, az, phi);
    AppendSkyQuad(out, m, size, 1500.0, sources.starBits.Next() % 4u);
  }
}

void GenerateShootingStarTrail(FieldSources& sources, std::vector<MeshVertex>& out) {
  out.clear();
  out.reserve(static_cast<size_t>(kTrailQuads) * 4);
  for (int i = 0; i < kTrailQuads; ++i) {
    // Neighbouring quads are about 1500 x 0.002 = 3 units apart but 7 wide, so they overlap into
    // an unbroken streak.
    const Rot3 m = AxisAngleRotation(0.0, 1.0, 0.0, i * 0.002);
    AppendSkyQuad(out, m, 3.5, 1500.0, sources.starBits.Next() % 4u);
  }
}

void GenerateGrass(FieldSources& sources, const Image& height, const Image& normals,
                   std::vector<MeshVertex>& out) {
  out.clear();
  out.reserve(static_cast<size_t>(kGrassQuads) * 4);
  // 8.66 is 10 x sin 60 degrees, rounded as a float.
  const float s60 = 8.66f;
  // Three segments through the tuft's centre, each 20 long and 60 degrees from the others, so a
  // tuft shows some width from any side.
  const float offsets[3][2][2] = {{{-10.0f, 0.0f}, {10.0f, 0.0f}},
                                  {{-5.0f, -s60}, {5.0f, s60}},
                                  {{5.0f, -s60}, {-5.0f, s60}}};
  const uint32_t wm = height.width;
  const uint32_t hm = height.height;
  const uint32_t wn = normals.width;
  for (int tuft = 0; tuft < kGrassTufts; ++tuft) {
    const float a = sources.grassPlace();
    const float b = sources.grassPlace();
    const float e1 = sources.grassHeight();
    const float e2 = sources.grassHeight();
    const float e3 = sources.grassHeight();
    // The three draws add 0 to 7.5, which puts the blade tops 5 to 12.5 above the ground, with
    // middling heights the commonest.
    const float h = e3 + (e2 + e1);

    // b runs along x and a along z, with rows flipped: a = 0.9 on a 256-row image reads row 25,
    // near the top, and stands at z = 307.2.
    const size_t col = static_cast<size_t>(b * static_cast<float>(wm));
    const size_t row = static_cast<size_t>((1.0f - a) * static_cast<float>(hm));
    uint32_t red = 0;
    double y = 0.0;
    if (RedAt(height, col + row * wm, red)) y = red / 7.3;
    float nx = 0.0f, ny = 1.0f, nz = 0.0f;
    const size_t ni = col + row * wn;
    if (ni < normals.pixels.size()) {
      const uint32_t p = normals.pixels[ni];
      nx = static_cast<float>((((p >> 16) & 0xFFu) / 255.0 - 0.5) * 2.0);
      ny = static_cast<float>((((p >> 8) & 0xFFu) / 255.0 - 0.5) * 2.0);
      nz = static_cast<float>(((p & 0xFFu) / 255.0 - 0.5) * 2.0);
    }
    const double cx = (b - 0.5) * 768.0;
    const double cz = (a - 0.5) * 768.0;
    const double top = y + 5.0 + h;
    for (const auto& q : offsets) {
      out.push_back(MakeVertex(cx + q[0][0], top, cz + q[0][1], nx, ny, nz, 0.0f, 0.0f));
      out.push_back(MakeVertex(cx + q[0][0], y, cz + q[0][1], nx, ny, nz, 0.0f, 1.0f));
      out.push_back(MakeVertex(cx + q[1][0], top, cz + q[1][1], nx, ny, nz, 1.0f, 0.0f));
      out.push_back(MakeVertex(cx + q[1][0], y, cz + q[1][1], nx, ny, nz, 1.0f, 1.0f));
    }
  }
}

void OrderGrassTufts(std::vector<MeshVertex>& a, std::vector<MeshVertex>& b, GrassOrder order) {
  constexpr size_t kTuftVertices = kQuadsPerTuft * 4;
  const size_t na = a.size() / kTuftVertices;
  const size_t nb = b.size() / kTuftVertices;
  auto tuft = [&](size_t i) -> const MeshVertex* {
    return i < na ? &a[i * kTuftVertices] : &b[(i - na) * kTuftVertices];
  };
  // The first quad's two outer corners straddle the tuft's centre.
  std::vector<float> key(na + nb);
  for (size_t i = 0; i < na + nb; ++i) {
    const MeshVertex* v = tuft(i);
    const double x = 0.5 * (v[0].x + v[2].x);
    const double z = 0.5 * (v[0].z + v[2].z);
    if (order == GrassOrder::Day) {
      key[i] = static_cast<float>(-(x + z));  // the day camera looks along -(1, 0, 1)
    } else {
      // The night camera stays within about 50 units of (-10, -10) and turns around.
      key[i] = static_cast<float>((x + 10.0) * (x + 10.0) + (z + 10.0) * (z + 10.0));
    }
  }
  // Sorting indices instead of vertices keeps each tuft's 12 vertices together, and the stable
  // sort leaves tufts with equal keys in their original order.
  std::vector<uint32_t> idx(na + nb);
  std::iota(idx.begin(), idx.end(), 0u);
  std::stable_sort(idx.begin(), idx.end(), [&](uint32_t l, uint32_t r) { return key[l] < key[r]; });
  // The sorted copy is needed because tuft() still points into a and b; writing there directly
  // would overwrite tufts not yet read.
  std::vector<MeshVertex> all;
  all.reserve((na + nb) * kTuftVertices);
  for (uint32_t i : idx) {
    const MeshVertex* v = tuft(i);
    all.insert(all.end(), v, v + kTuftVertices);
  }
  // The first mesh receives the nearest na tufts and the second the rest, so the order only holds
  // if a is drawn before b.
  std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(na * kTuftVertices), a.begin());
  std::copy(all.begin() + static_cast<std::ptrdiff_t>(na * kTuftVertices), all.end(), b.begin());
}

WingCorners ButterflyWings() {
  // Both wings share the edge at x = 0, the hinge about which they turn around z.
  WingCorners w = {{{0, 1, -0.8}, {0, 0, 0.8}, {-0.8, 1, -0.8}, {-0.8, 0, 0.8}},
                   {{0, 1, -0.8}, {0, 0, 0.8}, {0.8, 1, -0.8}, {0.8, 0, 0.8}}};
  return w;
}

std::array<Butterfly, kButterflyCount> GenerateButterflies(FieldSources& sources) {
  std::array<Butterfly, kButterflyCount> flies;
  for (Butterfly& b : flies) {
    b.x = sources.flyXZ();
    b.y = sources.flyY();
    b.z = sources.flyXZ();
    b.phase = sources.flyPhase() * 6.28;
    // Phase and speed come from the same source, so each butterfly takes two draws from it, phase
    // first.
    b.speed = 1.5 - 0.5 * sources.flyPhase();
  }
  return flies;
}

double LeftWingAngle(const Butterfly& b, double t) {
  // The angle swings between -1.3 and -0.1 and never reaches 0, so the mirrored wings do not pass
  // through each other.
  return -0.6 * std::sin(t + b.phase) - 0.7;
}

void MoveButterfly(Butterfly& b, double t) {
  // Two circular motions are added to the position as steps, not set as a path. A higher speed
  // lengthens the steps and also slows the fast circle: at 1.5 its divisor is 9 instead of 6.
  const double slow = t / 20.0 + b.phase;
  const double fast = t / (6.0 * b.speed) + b.phase;
  b.x += (0.5 * std::sin(slow) + 0.3 * std::sin(fast)) * b.speed;
  b.y += 0.05 * std::cos(slow) * b.speed;
  b.z += (0.5 * std::cos(slow) + 0.3 * std::cos(fast)) * b.speed;
}
