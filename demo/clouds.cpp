#include "demo/clouds.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/system.h"
#include "demo/demo_assets.h"
#include "demo/sun_state.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"

namespace {

constexpr uint32_t kCloudSeed = 12345699u;

double DistanceSquared(const Vec3& a, const Vec3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// The puffs' radii (cloud0 and cloud1) and the radius on screen below which a puff is drawn
// with the coarse copy of its mesh (the same rings, half the segments around them). Below it
// the copy's light and outline differ from the full mesh's by a few levels on a few pixels of
// the rim, so the switch does not show; the software renderer is bound by the puffs'
// triangles, and at 640 x 480 the sea draws about a tenth faster.
constexpr double kPuffRadius[2] = {26, 34};
constexpr double kFarPuffPixels = 40;

// The wide set keeps every cluster at least 10 units off the axis the sea camera looks along.
int32_t WideX(int32_t v) { return v < 0 ? v - 10 : v + 10; }

// A cluster set whose centres and puffs draw z, y, x in that order: the first and third draws
// from one source, the middle one from another.
CloudSet Scatter(int clusters, RandomRange<int32_t> centreXZ, RandomRange<int32_t> centreY,
                 RandomRange<int32_t> count, RandomRange<int32_t> puffXZ, RandomRange<int32_t> puffY) {
  CloudSet set;
  set.reserve(size_t(clusters));
  for (int c = 0; c < clusters; ++c) {
    CloudCluster cluster;
    cluster.centre.z = centreXZ();
    cluster.centre.y = centreY();
    cluster.centre.x = centreXZ();
    const int n = count();
    for (int i = 0; i < n; ++i) {
      Vec3 p;
      p.z = puffXZ();
      p.y = puffY();
      p.x = puffXZ();
      cluster.puffs.push_back(p);
    }
    set.push_back(std::move(cluster));
  }
  return set;
}

}  // namespace

CloudSets::CloudSets() : k1(4115233u, -300, 300) {
  mountain = Scatter(24, {kCloudSeed, -450, 450}, {kCloudSeed, 15, 60}, {kCloudSeed, 5, 9},
                     {kCloudSeed, -50, 50}, {kCloudSeed, 60, 120});
  morning = Scatter(24, {kCloudSeed, -600, 600}, {kCloudSeed, 20, 40}, {kCloudSeed, 6, 10},
                    {kCloudSeed, -60, 60}, {kCloudSeed, 70, 150});

  RandomRange<int32_t> k2(6172849u, -500, 500), k3(kCloudSeed, 40, 60), k4(kCloudSeed, 5, 8),
      k5(kCloudSeed, -50, 50), k6(kCloudSeed, 80, 118);
  wide.reserve(64);
  for (int c = 0; c < 64; ++c) {
    CloudCluster cluster;
    cluster.centre.x = WideX(k1());
    cluster.centre.z = k2();
    cluster.centre.y = k3();
    const int n = k4();
    for (int i = 0; i < n; ++i) {
      Vec3 p;
      p.z = k5();
      p.y = k6();
      p.x = k5();
      cluster.puffs.push_back(p);
    }
    wide.push_back(std::move(cluster));
  }
  // The sea camera sits near (0, 160, 350): its clouds are drawn farthest first from there.
  SortByEye(wide, Vec3{0, 160, 350});
}

void SortByEye(CloudSet& set, const Vec3& eye) {
  // Stable, so that clusters at equal distances keep one order from run to run. An insertion
  // sort in place: it needs no buffer (this runs every frame), and the set is nearly in order
  // already from the frame before, where it costs one pass.
  auto farther = [&](const CloudCluster& a, const CloudCluster& b) {
    return DistanceSquared(a.centre, eye) > DistanceSquared(b.centre, eye);
  };
  for (size_t i = 1; i < set.size(); ++i) {
    if (!farther(set[i], set[i - 1])) continue;
    CloudCluster moving = std::move(set[i]);
    size_t j = i;
    for (; j > 0 && farther(moving, set[j - 1]); --j) set[j] = std::move(set[j - 1]);
    set[j] = std::move(moving);
  }
}

double SunkenPuffLift(const Vec3& centre, bool sinking) {
  // Clusters far out beyond z = -200 sink below the horizon as they come in from the distance.
  return sinking && centre.z < -200 ? (centre.z + 200) / 10 : 0.0;
}

bool DrawnAsFarPuff(int kind, double distance, double windowHeight, double fovDegrees) {
  const double halfFov = fovDegrees * (3.14159265358979323846 / 360.0);
  // The puff's radius in pixels at a distance of one unit; at `distance` it is that over it.
  const double pixelsAtOne = kPuffRadius[kind] * windowHeight / 2 / std::tan(halfFov);
  return pixelsAtOne < kFarPuffPixels * distance;
}

void CloudRegion(const std::vector<PuffDisc>& discs, std::vector<PictureArea>& region) {
  constexpr int kColumns = 16, kRows = 9;
  bool cells[kRows][kColumns] = {};
  const auto cell = [](double v, int count) {
    return static_cast<int>(std::clamp(std::floor(v * count), 0.0, count - 1.0));
  };
  for (const PuffDisc& d : discs) {
    if (!(d.rx > 0 && d.ry > 0)) continue;
    if (d.x + d.rx <= 0 || d.x - d.rx >= 1 || d.y + d.ry <= 0 || d.y - d.ry >= 1) continue;
    const int c0 = cell(d.x - d.rx, kColumns), c1 = cell(d.x + d.rx, kColumns);
    const int r0 = cell(d.y - d.ry, kRows), r1 = cell(d.y + d.ry, kRows);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) cells[r][c] = true;
  }
  region.clear();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns;) {
      if (!cells[r][c]) {
        ++c;
        continue;
      }
      const int start = c;
      while (c < kColumns && cells[r][c]) ++c;
      region.push_back(PictureArea{double(start) / kColumns, double(r) / kRows,
                                   double(c) / kColumns, double(r + 1) / kRows});
    }
}

void DrawClouds(const CloudSet& set, const SunState& sun, const DemoAssets& assets,
                double opacity, bool sinking) {
  Engine& engine = GetEngine();
  engine.m_graphics->SetDepthState(false, false);
  engine.m_shader->SetVertexShader(2);
  engine.m_shader->SetPixelShader(7);

  const Color4 sky = sun.SkyColor(assets.mountainSkyImage);
  const double c3[4] = {sky[0], sky[1], sky[2], 0};
  const double c4[4] = {opacity, 0, 0, 0};
  engine.m_shader->SetPSConstants(3, c3, 1);
  engine.m_shader->SetPSConstants(4, c4, 1);
  // The puffs are lit per vertex (a frame of clouds is mostly their pixels): the vertex stage
  // gets the sun, the cluster and the sky as well.
  engine.m_shader->SetVSConstants(15, c3, 1);
  const Vec3 eye = engine.m_graphics->GetCamera()->eye;
  const double windowHeight = engine.m_system->GetWindowState()->clientHeight;
  const double fov = engine.m_graphics->GetCamera()->fov;
  const double c16[4] = {eye.x, eye.y, eye.z, 1};
  engine.m_shader->SetVSConstants(16, c16, 1);
  // Each puff is drawn flat, facing the camera: its bulge, seen off the middle of the
  // picture, folded over itself in hard lines. The bulge still lights it (its normals).
  const double c17[4] = {1, 0, 0, 0};
  engine.m_shader->SetVSConstants(17, c17, 1);

  // The puffs are soft all over: drawn at a third of the picture's width and height they look
  // the same and cost a ninth of the pixels.
  constexpr int kLayerDivisor = 3;
  engine.m_graphics->BeginLayer(kLayerDivisor);
  // Where the puffs are on the picture: a puff is a flat disc facing the camera, so it covers
  // a circle around its middle, and the layer's filtering spreads it by up to two of the
  // layer's pixels. The view-projection's first two columns are as long as the projection's
  // scales (the view only turns).
  const double spread = 2.0 * kLayerDivisor + 2;
  const double marginX =
      spread / std::max(1, engine.m_system->GetWindowState()->clientWidth.load());
  const double marginY = spread / std::max(1.0, windowHeight);
  const Mat4& vp = *engine.m_graphics->GetViewProjectionMatrix();
  const double scaleX = std::sqrt(vp.m[0][0] * vp.m[0][0] + vp.m[1][0] * vp.m[1][0] + vp.m[2][0] * vp.m[2][0]);
  const double scaleY = std::sqrt(vp.m[0][1] * vp.m[0][1] + vp.m[1][1] * vp.m[1][1] + vp.m[2][1] * vp.m[2][1]);
  // Kept from frame to frame, so that drawing the clouds allocates nothing once warm.
  static thread_local std::vector<PuffDisc> discs;
  static thread_local std::vector<PictureArea> region;
  discs.clear();
  const std::array<double, 4> position = sun.Position();
  const Vec3 dir = sun.Direction();
  for (const CloudCluster& cluster : set) {
    const Vec3& c = cluster.centre;
    Vec3 toSun{dir.x * 1000 - c.x, dir.y * 1000 - c.y, dir.z * 1000 - c.z};
    const double len = std::sqrt(toSun.x * toSun.x + toSun.y * toSun.y + toSun.z * toSun.z);
    if (len > 0) toSun = Vec3{toSun.x / len, toSun.y / len, toSun.z / len};
    const double c1[4] = {c.x, c.y, c.z, 0};
    const double c2[4] = {toSun.x, toSun.y, toSun.z, 0};
    engine.m_shader->SetPSConstants(0, position.data(), 1);
    engine.m_shader->SetPSConstants(1, c1, 1);
    engine.m_shader->SetPSConstants(2, c2, 1);
    engine.m_shader->SetVSConstants(12, position.data(), 1);
    engine.m_shader->SetVSConstants(13, c1, 1);
    engine.m_shader->SetVSConstants(14, c2, 1);

    const double lift = SunkenPuffLift(c, sinking);
    for (size_t i = 0; i < cluster.puffs.size(); ++i) {
      const Vec3& o = cluster.puffs[i];
      const int kind = i % 2 == 0 ? 1 : 0;
      const Vec3 at{c.x + o.x, c.y + o.y + lift, c.z + o.z};
      const bool far = assets.cloudMeshFar[kind] &&
                       DrawnAsFarPuff(kind, std::sqrt(DistanceSquared(at, eye)), windowHeight, fov);
      const VertexHandle& mesh = far ? assets.cloudMeshFar[kind] : assets.cloudMesh[kind];
      engine.m_primitive->Add(assets.cloudTexture, mesh, at, Vec3{});
      double h[4];
      for (int j = 0; j < 4; ++j)
        h[j] = at.x * vp.m[0][j] + at.y * vp.m[1][j] + at.z * vp.m[2][j] + vp.m[3][j];
      // A disc behind the camera is not drawn at all (it lies in one plane facing it).
      if (h[3] > 1e-3) {
        discs.push_back(PuffDisc{0.5 + 0.5 * h[0] / h[3], 0.5 - 0.5 * h[1] / h[3],
                                 0.5 * kPuffReach * scaleX / h[3] + marginX,
                                 0.5 * kPuffReach * scaleY / h[3] + marginY});
      }
    }
    Primitive::Draw(true);
  }
  CloudRegion(discs, region);
  engine.m_graphics->EndLayer(&region);
  const double unset[4] = {0, 0, 0, 0};
  engine.m_shader->SetVSConstants(16, unset, 1);
  engine.m_shader->SetVSConstants(17, unset, 1);
  engine.m_graphics->SetDepthState(false, false);
}

double FieldCloudOpacity(int tick) {
  return 1.0 - std::clamp((tick - 16000) / 5000.0, 0.0, 1.0);
}

void DriftSeaClouds(CloudSets& sets, double step) {
  CloudSet& set = sets.wide;
  if (set.empty()) return;
  for (CloudCluster& cluster : set) cluster.centre.z += 2 * step;
  if (set.back().centre.z > 480) {
    // The nearest cluster has passed the camera: it goes back to the far end with a new x.
    CloudCluster recycled = std::move(set.back());
    set.pop_back();
    recycled.centre.x = WideX(sets.k1());
    recycled.centre.z -= 1000;
    set.insert(set.begin(), std::move(recycled));
  }
}

void DriftMorningClouds(CloudSets& sets, int tick) {
  // Only the difference to what has been moved so far is applied, so the drift follows the
  // tick exactly however many frames there were.
  const double d = (tick - 33000) * 0.072 - sets.morningDrift;
  for (CloudCluster& cluster : sets.morning) {
    cluster.centre.x -= d;
    cluster.centre.z += d;
  }
  sets.morningDrift += d;
}
