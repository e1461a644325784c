#include "demo/clouds.h"

#include <algorithm>

namespace {

// The draws of one set: the centre's z, its y, its x; the puff count; each puff's z, y, x.
// Every quantity has its own source, all seeded alike, so the layouts are fixed.
CloudSet Scatter(int clusters, int32_t centreLo, int32_t centreHi, int32_t heightLo,
                 int32_t heightHi, int32_t puffsLo, int32_t puffsHi, int32_t offsetLo,
                 int32_t offsetHi, int32_t puffHeightLo, int32_t puffHeightHi) {
  constexpr uint32_t kSeed = 12345699;
  RandomRange<int32_t> centre(kSeed, centreLo, centreHi);
  RandomRange<int32_t> height(kSeed, heightLo, heightHi);
  RandomRange<int32_t> count(kSeed, puffsLo, puffsHi);
  RandomRange<int32_t> offset(kSeed, offsetLo, offsetHi);
  RandomRange<int32_t> puffHeight(kSeed, puffHeightLo, puffHeightHi);
  CloudSet set(clusters);
  for (CloudCluster& c : set) {
    c.centre.z = centre();
    c.centre.y = height();
    c.centre.x = centre();
    c.puffs.resize(count());
    for (Vec3& p : c.puffs) {
      p.z = offset();
      p.y = puffHeight();
      p.x = offset();
    }
  }
  return set;
}

double DistanceSquared(const Vec3& a, const Vec3& b) {
  double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

CloudSets::CloudSets()
    : mountain(Scatter(24, -450, 450, 15, 60, 5, 9, -50, 50, 60, 120)),
      morning(Scatter(24, -600, 600, 20, 40, 6, 10, -60, 60, 70, 150)),
      k1(4115233, -300, 300) {
  // The sea's clouds: no cluster within 10 of the camera's vertical plane, so none passes
  // through the viewer as the set streams toward it.
  RandomRange<int32_t> k2(6172849, -500, 500);
  RandomRange<int32_t> k3(12345699, 40, 60);
  RandomRange<int32_t> k4(12345699, 5, 8);
  RandomRange<int32_t> k5(12345699, -50, 50);
  RandomRange<int32_t> k6(12345699, 80, 118);
  wide.resize(64);
  for (CloudCluster& c : wide) {
    int32_t v = k1();
    c.centre.x = v < 0 ? v - 10 : v + 10;
    c.centre.z = k2();
    c.centre.y = k3();
    c.puffs.resize(k4());
    for (Vec3& p : c.puffs) {
      p.z = k5();
      p.y = k6();
      p.x = k5();
    }
  }
  // Farthest from the sea camera's start first, once: the set then only drifts and recycles.
  const Vec3 viewer{0, 160, 350};
  std::stable_sort(wide.begin(), wide.end(), [&](const CloudCluster& a, const CloudCluster& b) {
    return DistanceSquared(a.centre, viewer) > DistanceSquared(b.centre, viewer);
  });
}
