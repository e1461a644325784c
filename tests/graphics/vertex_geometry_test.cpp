// Mesh generators and the CSV reader, without a device.
#include "graphics/vertex_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

void ExpectVertex(const MeshVertex& v, float x, float y, float z, float nx, float ny, float nz,
                  float u, float tv) {
  EXPECT_NEAR(v.x, x, 1e-5);
  EXPECT_NEAR(v.y, y, 1e-5);
  EXPECT_NEAR(v.z, z, 1e-5);
  EXPECT_NEAR(v.nx, nx, 1e-6);
  EXPECT_NEAR(v.ny, ny, 1e-6);
  EXPECT_NEAR(v.nz, nz, 1e-6);
  EXPECT_FLOAT_EQ(v.u, u);
  EXPECT_FLOAT_EQ(v.v, tv);
}

uint16_t MaxIndex(const MeshData& m) {
  return *std::max_element(m.indices.begin(), m.indices.end());
}

TEST(MeshGeometry, BoxFacesFollowTheTableWithQuadIndices) {
  const double size[3] = {2, 4, 6};
  MeshData m = mesh::Box(size);
  ASSERT_EQ(m.vertices.size(), 24u);
  ASSERT_EQ(m.indices.size(), 36u);
  // Face 1 (+x): (hx, hy, -hz), (hx, -hy, -hz), (hx, hy, hz), (hx, -hy, hz).
  ExpectVertex(m.vertices[4], 1, 2, -3, 1, 0, 0, 0, 0);
  ExpectVertex(m.vertices[5], 1, -2, -3, 1, 0, 0, 0, 1);
  ExpectVertex(m.vertices[6], 1, 2, 3, 1, 0, 0, 1, 0);
  ExpectVertex(m.vertices[7], 1, -2, 3, 1, 0, 0, 1, 1);
  // Face 5 (-y) last vertex, and its quad pattern (b, b+2, b+1, b+3, b+1, b+2) with b = 20.
  ExpectVertex(m.vertices[23], 1, -2, 3, 0, -1, 0, 1, 1);
  const std::vector<uint16_t> last(m.indices.end() - 6, m.indices.end());
  EXPECT_EQ(last, (std::vector<uint16_t>{20, 22, 21, 23, 21, 22}));
}

TEST(MeshGeometry, SphereHasRingsOfThirtyThreeAndUnusedTail) {
  MeshData m = mesh::Sphere(2.0);
  ASSERT_EQ(m.vertices.size(), 1023u);
  ASSERT_EQ(m.indices.size(), 3072u);
  ExpectVertex(m.vertices[0], 0, 2, 0, 0, 1, 0, 0, 0);
  // Ring 8 is the equator; segment 8 is 90 degrees round: normal (0, 0, 1).
  ExpectVertex(m.vertices[8 * 33 + 8], 0, 0, 2, 0, 0, 1, 0.25f, 0.5f);
  ExpectVertex(m.vertices[16 * 33 + 32], 0, -2, 0, 0, -1, 0, 1, 1);
  EXPECT_EQ(MaxIndex(m), 560);
  // First boundary, first segment: (b - 33, b - 32, b), (b + 1, b, b - 32) with b = 33.
  EXPECT_EQ(std::vector<uint16_t>(m.indices.begin(), m.indices.begin() + 6),
            (std::vector<uint16_t>{0, 1, 33, 34, 33, 1}));
}

TEST(MeshGeometry, HeightmapSkipsTheBorderAndReadsTheRedChannel) {
  // 4 x 4 image: a = b = 1, so 2 x 2 vertices sampling pixels (1..2, 1..2).
  Image image(4, 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      image.pixels[y * 4 + x] = 0xFF000000u | ((10 * x + 40 * y) << 16) | 0x00AB;  // red = h
  const double spacing[3] = {2, 0.5, 3}, tex[2] = {4, 8};
  MeshData m;
  ASSERT_TRUE(mesh::Heightmap(image, spacing, tex, m));
  ASSERT_EQ(m.vertices.size(), 4u);
  EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
  // Vertex (r = 0, k = 0) samples pixel (1, 1): h = 50. x = 0 - 1 * 2 / 2, z = 1 * 3 / 2.
  // Normal: ((h(0,1) - h(2,1)) * sy, 2 * sx, (h(1,2) - h(1,0)) * sy) = (-10, 4, 40), normalised.
  const double len = std::sqrt(10.0 * 10 + 4 * 4 + 40 * 40);
  ExpectVertex(m.vertices[0], -1, 25, 1.5, float(-10 / len), float(4 / len), float(40 / len), 0,
               0);
  // Vertex (r = 1, k = 1) samples pixel (2, 2): h = 100; texture (tu, tv).
  EXPECT_FLOAT_EQ(m.vertices[3].y, 50);
  EXPECT_FLOAT_EQ(m.vertices[3].x, 1);
  EXPECT_FLOAT_EQ(m.vertices[3].z, -1.5);
  EXPECT_FLOAT_EQ(m.vertices[3].u, 4);
  EXPECT_FLOAT_EQ(m.vertices[3].v, 8);

  MeshData none;
  EXPECT_FALSE(mesh::Heightmap(Image(3, 3), spacing, tex, none));
  EXPECT_FALSE(mesh::Heightmap(Image(), spacing, tex, none));
}

TEST(MeshGeometry, HeightmapBaseOf128Divisions) {
  const double cell[2] = {1, 2};
  MeshData m;
  ASSERT_TRUE(mesh::HeightmapBase(cell, 128, m));
  EXPECT_EQ(m.vertices.size(), 16641u);
  EXPECT_EQ(m.indices.size(), 98304u);
  ExpectVertex(m.vertices[0], -64, 1, 128, 0, 1, 0, 0, 0);
  // Last vertex: i = j = 128; texture coordinates stop at 128 / 129.
  ExpectVertex(m.vertices.back(), 64, 1, -128, 0, 1, 0, 128.0f / 129, 128.0f / 129);
  EXPECT_EQ(MaxIndex(m), 16640);
  EXPECT_FALSE(mesh::HeightmapBase(cell, 256, m));  // 257^2 vertices pass 16-bit indices
}

TEST(MeshGeometry, SpriteArraysPastOneChunkStoreOneChunkOfIndices) {
  struct Case {
    int count;
    size_t vertices, storedIndices;
    uint32_t logicalIndices, chunked;
  };
  for (const Case& c : {Case{3, 12, 18, 18, 0}, Case{16384, 65536, 98304, 98304, 0},
                        Case{30000, 120000, 98304, 180000, 30000}}) {
    SCOPED_TRACE(c.count);
    MeshData m;
    ASSERT_TRUE(mesh::SpriteArrayBase(c.count, m));
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.indices.size(), c.storedIndices);
    EXPECT_EQ(m.LogicalIndexCount(), c.logicalIndices);
    EXPECT_EQ(m.chunkedQuadCount, c.chunked);
    ExpectVertex(m.vertices.back(), 1, -1, 0, 0, 0, -1, 1, 1);
  }
  MeshData m;
  EXPECT_FALSE(mesh::SpriteArrayBase(0, m));
}

const char* const kOneTriangle =
    "vertices,3\n"
    "x,y,z,nx,ny,nz,u,v\n"
    "0,0,0,0,1,0,0,0\n"
    "1,0,0,0,1,0,1,0\n"
    "0,0,1,0,1,0,0,1\n"
    "triangles,1\n"
    "a,b,c\n"
    "0,1,2\n";

TEST(MeshCsv, ReadsCountsVerticesAndIndicesInFileOrder) {
  std::istringstream in(kOneTriangle);
  MeshData m;
  ASSERT_TRUE(mesh::ReadCsv(in, m));
  ASSERT_EQ(m.vertices.size(), 3u);
  ExpectVertex(m.vertices[1], 1, 0, 0, 0, 1, 0, 1, 0);
  EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 1, 2}));
}

TEST(MeshCsv, AcceptedVariantsReadLikeThePlainFile) {
  const char* variants[] = {
      // Blank lines anywhere are not rows.
      "\nvertices,3\nx\n0,0,0,0,1,0,0,0\n\n1,0,0,0,1,0,1,0\n0,0,1,0,1,0,0,1\n\ntriangles,1\n"
      "h\n0,1,2\n\n",
      // Carriage returns, quoted fields, an escaped quote in a header, text after numbers.
      "vertices,\"3\"\r\n\"x\\\"\",y\r\n0,0,0,0,1,0,0,0\r\n\"1\",0,0,0,1,0,1.0f,0\r\n"
      "0,0,1,0,1,0,0,1\r\ntriangles,1 tri\r\nh\r\n0,\"1\",2\r\n",
  };
  for (const char* text : variants) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    MeshData m;
    ASSERT_TRUE(mesh::ReadCsv(in, m));
    ASSERT_EQ(m.vertices.size(), 3u);
    ExpectVertex(m.vertices[1], 1, 0, 0, 0, 1, 0, 1, 0);
    EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 1, 2}));
  }
}

TEST(MeshCsv, EmptyOrMissingFieldsReadAsZero) {
  std::istringstream in("v,2\nh\n1,2\n,,,,,,,\nt,1\nh\n1,,x\n");
  MeshData m;
  ASSERT_TRUE(mesh::ReadCsv(in, m));
  ExpectVertex(m.vertices[0], 1, 2, 0, 0, 0, 0, 0, 0);
  ExpectVertex(m.vertices[1], 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(m.indices, (std::vector<uint16_t>{1, 0, 0}));
}

TEST(MeshCsv, RefusedFiles) {
  const char* refused[] = {
      "",                                                               // nothing
      "vertices,three\nh\n0,0,0,0,1,0,0,0\nt,1\nh\n0,0,0\n",            // count not a number
      "vertices\nh\n0,0,0,0,1,0,0,0\nt,1\nh\n0,0,0\n",                  // count field missing
      "vertices,0\nh\nt,1\nh\n0,0,0\n",                                 // no vertices
      "vertices,1\nh\n0,0,0,0,1,0,0,0\nt,x\nh\n0,0,0\n",                // triangle count bad
      "vertices,1\nh\n0,0,0,0,1,0,0,0\nt,0\nh\n",                       // no triangles
      "vertices,3\nh\n0,0,0,0,1,0,0,0\nt,1\nh\n0,0,0\n",                // fewer vertex rows
      "vertices,1\nh\n0,0,0,0,1,0,0,0\nt,2\nh\n0,0,0\n",                // fewer triangle rows
      "vertices,1\nh\n0,0,0,0,1,0,0,0\nt,1\nh\n0,0,1\n",                // index past the mesh
      "vertices,1\nh\n0,0,0,0,1,0,0,0\nt,1\nh\n0,0,-1\n",               // negative index
      "vertices,1\nh\n0,0,0,0,1\\q,0,0,0\nt,1\nh\n0,0,0\n",             // malformed escape
      "vertices,99999999999999999999\nh\n",                              // absurd count
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    MeshData m;
    EXPECT_FALSE(mesh::ReadCsv(in, m));
    EXPECT_TRUE(m.vertices.empty());
  }
}

}  // namespace
