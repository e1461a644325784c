// The generated CSV meshes, read back by the engine's own CSV mesh reader.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "asset_files.h"
#include "graphics/vertex_geometry.h"

using assets_test::DataPath;

namespace {

bool Read(const char* path, MeshData& mesh) {
  std::ifstream in(DataPath(path));
  return in && mesh::ReadCsv(in, mesh);
}

struct Extent {
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
};

Extent Bounds(const MeshData& m) {
  Extent e;
  for (const MeshVertex& v : m.vertices) {
    const float p[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
      e.lo[i] = std::min(e.lo[i], p[i]);
      e.hi[i] = std::max(e.hi[i], p[i]);
    }
  }
  return e;
}

// The engine's generated quads are wound so that the cross product of their first
// triangle's edges points along the vertex normal; the files follow the same rule, so
// culling treats them alike.
void ExpectWoundAlongNormals(const MeshData& m) {
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const MeshVertex& a = m.vertices[m.indices[t]];
    const MeshVertex& b = m.vertices[m.indices[t + 1]];
    const MeshVertex& c = m.vertices[m.indices[t + 2]];
    double e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double avg[3] = {a.nx + b.nx + c.nx, a.ny + b.ny + c.ny, a.nz + b.nz + c.nz};
    ASSERT_GT(n[0] * avg[0] + n[1] * avg[1] + n[2] * avg[2], 0) << "triangle " << t / 3;
  }
}

TEST(AssetMeshes, EveryMeshReadsBackWithUnitNormalsAndTexCoordsInRange) {
  for (const char* path : {"Cloud/cloud0.csv", "Cloud/cloud1.csv", "Cloud/cloud0-far.csv",
                           "Cloud/cloud1-far.csv", "City/ground.csv"}) {
    SCOPED_TRACE(path);
    MeshData m;
    ASSERT_TRUE(Read(path, m));
    EXPECT_GE(m.vertices.size(), 3u);
    EXPECT_LE(m.vertices.size(), 65536u);
    EXPECT_GE(m.indices.size(), 3u);
    EXPECT_EQ(m.indices.size() % 3, 0u);
    for (const MeshVertex& v : m.vertices) {
      EXPECT_NEAR(std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz), 1.0, 1e-4);
      EXPECT_TRUE(std::isfinite(v.u) && std::isfinite(v.v));
    }
    ExpectWoundAlongNormals(m);
  }
}

TEST(AssetMeshes, CloudPuffsAreCameraFacingDiscsThatFitTheirTexture) {
  float radius[2];
  for (int k = 0; k < 2; ++k) {
    // Each puff and its coarse copy for small puffs far away.
    MeshData puff[2];
    Extent extent[2];
    for (int far = 0; far < 2; ++far) {
      const std::string path = "Cloud/cloud" + std::to_string(k) + (far ? "-far" : "") + ".csv";
      SCOPED_TRACE(path);
      MeshData& m = puff[far];
      ASSERT_TRUE(Read(path.c_str(), m));
      const Extent e = extent[far] = Bounds(m);
      // A puff is tens of units across (the clusters spread their puffs over about 100),
      // bulges toward -z (the side a billboard shows the camera) and stays flat behind.
      const float r = (e.hi[0] - e.lo[0]) / 2;
      EXPECT_GT(r, 15.f);
      EXPECT_LT(r, 60.f);
      EXPECT_LT(e.lo[2], -5.f);
      EXPECT_LE(e.hi[2], 1e-4f);
      for (const MeshVertex& v : m.vertices) {
        EXPECT_GE(v.u, 0.f);
        EXPECT_LE(v.u, 1.f);
        EXPECT_GE(v.v, 0.f);
        EXPECT_LE(v.v, 1.f);
        EXPECT_LE(v.nz, 1e-4f);  // every normal faces the camera side or the rim
      }
    }
    radius[k] = (extent[0].hi[0] - extent[0].lo[0]) / 2;
    // The coarse copy is the same puff (its outline within a tenth of the radius, its centre
    // as deep) with at most half the triangles.
    SCOPED_TRACE(k);
    for (int axis = 0; axis < 2; ++axis) {
      EXPECT_NEAR(extent[1].lo[axis], extent[0].lo[axis], radius[k] / 10);
      EXPECT_NEAR(extent[1].hi[axis], extent[0].hi[axis], radius[k] / 10);
    }
    EXPECT_FLOAT_EQ(extent[1].lo[2], extent[0].lo[2]);
    EXPECT_LE(puff[1].indices.size() * 2, puff[0].indices.size());
  }
  EXPECT_NE(radius[0], radius[1]);  // two different puffs
}

TEST(AssetMeshes, CityGroundCoversOneConveyorTileAtStreetLevel) {
  MeshData m;
  ASSERT_TRUE(Read("City/ground.csv", m));
  Extent e = Bounds(m);
  // The buildings stand from about x -503 to 503 on a 15-unit grid; tiles are 400 apart
  // along z, so the ground is exactly 400 deep and joins the next tile.
  EXPECT_LE(e.lo[0], -503.f);
  EXPECT_GE(e.hi[0], 503.f);
  EXPECT_FLOAT_EQ(e.hi[2] - e.lo[2], 400.f);
  EXPECT_FLOAT_EQ(e.lo[1], 0.f);
  EXPECT_FLOAT_EQ(e.hi[1], 0.f);
  // One texture repeat per 15-unit block, with the block centres (15 c - 500, 15 r - 200)
  // in the middle of a repeat, where the texture draws the plot and not the street.
  for (const MeshVertex& v : m.vertices) {
    EXPECT_NEAR(v.ny, 1.0, 1e-6);
    double u = v.u * 15 + e.lo[0], z = e.hi[2] - v.v * 15;
    EXPECT_NEAR(u, v.x, 1e-3);
    EXPECT_NEAR(z, v.z, 1e-3);
  }
  double cu = (-500 - e.lo[0]) / 15, cv = (e.hi[2] - (-200)) / 15;
  EXPECT_NEAR(cu - std::floor(cu), 0.5, 1e-6);
  EXPECT_NEAR(cv - std::floor(cv), 0.5, 1e-6);
}

}  // namespace
