// The mesh service on the recording device.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "services_on_fake_device_fixture.h"
#include "support/temp_dir.h"

namespace {

// These tests run the mesh service on the recording device and check both the calls it makes and
// the bytes in the vertex buffers. Meshes come from generators or files and get ids counting from
// 1, with id 0 for the built-in quad. The service remembers which mesh is bound to avoid repeated
// device calls, and it keeps its own copy of the data to refill the buffers after a reset. Quad
// arrays too large for 16-bit indices are drawn in chunks that share one set of indices. A direct
// DrawBound needs a mesh bound and the vertex declaration set first.
class VertexTest : public GraphicsFixture {
 protected:
  // The mesh vertex layout on the device, as the draw queue sets it, for direct draws.
  void SetMeshDeclaration() {
    // Position and normal take 12 bytes each and the texture coordinates 8, which gives the
    // 32-byte stride that the bind test expects. These offsets must follow any change to
    // MeshVertex.
    const gpu::VertexElement elements[3] = {
        {0, 0, gpu::DeclType::Float3, gpu::DeclUsage::Position, 0},
        {0, 12, gpu::DeclType::Float3, gpu::DeclUsage::Normal, 0},
        {0, 24, gpu::DeclType::Float2, gpu::DeclUsage::TexCoord, 0}};
    ASSERT_TRUE(gpu::Succeeded(m_device->CreateVertexDeclaration(elements, 3, &m_declaration)));
    m_device->SetVertexDeclaration(m_declaration);
  }
  // The declaration belongs to this class, so it is released before the base class tears down its
  // part. It stays null in tests that never set it.
  void TearDown() override {
    if (m_declaration) m_declaration->Release();
    GraphicsFixture::TearDown();
  }
  gpu::VertexDeclaration* m_declaration = nullptr;
};

// Copies the whole buffer out as vertices. The cast holds only for buffers made by the fake
// device, and the memcpy relies on MeshVertex matching the buffer's byte layout.
std::vector<MeshVertex> ReadVertices(gpu::VertexBuffer* buffer) {
  const auto& bytes = static_cast<gpu::FakeVertexBuffer*>(buffer)->Bytes();
  std::vector<MeshVertex> v(bytes.size() / sizeof(MeshVertex));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(MeshVertex));
  return v;
}

// The stream count follows the changes of mesh: 1 after two binds of the box, 3 after the sphere
// and the box again. Unbind clears the remembered mesh, so binding the same box once more reaches
// the device and makes 4.
TEST_F(VertexTest, BindIssuesTheDeviceCallsOnlyWhenTheMeshChanges) {
  VertexHandle box = Meshes().CreateBox(Vec3{1, 1, 1});
  VertexHandle sphere = Meshes().CreateSphere(1);
  m_device->ClearCalls();
  Meshes().Bind(IdOf(box));
  Meshes().Bind(IdOf(box));
  EXPECT_EQ(m_device->Recorder().Names(), "SetStreamSource SetIndices");
  Meshes().Bind(IdOf(sphere));
  Meshes().Bind(IdOf(box));
  EXPECT_EQ(m_device->Count("SetStreamSource"), 3u);
  Meshes().Unbind();
  Meshes().Bind(IdOf(box));
  EXPECT_EQ(m_device->Count("SetStreamSource"), 4u);
  auto streams = m_device->Named("SetStreamSource");
  // Stream 0, offset 0, stride 32.
  EXPECT_EQ(streams.back().ints, (std::vector<int64_t>{0, 0, 32}));
}

TEST_F(VertexTest, CreationLogsKindAndIdAndCountsFollowTheGenerators) {
  test_support::LogCapture log;
  const Vec3 quad[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
  struct Case {
    VertexHandle handle;
    const char* line;
    uint32_t vertices, indices;
  };
  // A braced list is evaluated from left to right, which fixes the ids at 1 to 5. The log capture
  // has to exist before this point to see the creations. The last case reports 30000 * 6 = 180000
  // indices, the number drawn, although the generator stores just one chunk of 98304.
  const Case cases[] = {
      {Vertex::Plane(quad), "[info] バーテックス(Plain) (id: 1) を作成しました。", 4, 6},
      {Vertex::Box(Vec3{1, 2, 3}), "[info] バーテックス(Box) (id: 2) を作成しました。", 24, 36},
      {Vertex::Sphere(2), "[info] バーテックス(Sphere) (id: 3) を作成しました。", 1023, 3072},
      {Vertex::HeightmapBase(1, 1), "[info] バーテックス(heightmap base) (id: 4) を作成しました。",
       16641, 98304},
      {Vertex::SpriteArrayBase(30000),
       "[info] バーテックス(sprite array base) (id: 5) を作成しました。", 120000, 180000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(log.CountContaining(c.line), 1u);
    EXPECT_EQ(Meshes().GetVertexCount(IdOf(c.handle)), c.vertices);
    EXPECT_EQ(Meshes().GetIndexCount(IdOf(c.handle)), c.indices);
  }
  EXPECT_EQ(Vertex::SpriteArrayBase(0), nullptr);
  EXPECT_EQ(Vertex::FromCSV(L"no/such/file.csv"), nullptr);
  EXPECT_EQ(Vertex::Heightmap(L"no/such/image.png", Vec3{1, 1, 1}, 1, 1), nullptr);
}

TEST_F(VertexTest, CsvFilesBecomeMeshesAndBadOnesEmptyHandles) {
  const test_support::TempDir dir("plume_meshes");
  const std::string good = dir.FileString("mesh_good.csv");
  const std::string bad = dir.FileString("mesh_bad.csv");
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before the reader opens it. The blank line between the rows must not count as a vertex.
  std::ofstream(good) << "v,3\nh\n0,0,0,0,1,0,0,0\n\n1,0,0,0,1,0,1,0\n0,0,1,0,1,0,0,1\nt,1\nh\n0,2,1\n";
  // Three vertices allow indices 0 to 2, so the 3 in the last row is out of range.
  std::ofstream(bad) << "v,3\nh\n0,0,0,0,1,0,0,0\n1,0,0,0,1,0,1,0\n0,0,1,0,1,0,0,1\nt,1\nh\n0,2,3\n";
  test_support::LogCapture log;
  VertexHandle mesh = Vertex::FromCSV(std::wstring(good.begin(), good.end()));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(log.CountContaining("[info] バーテックス(csv) (id: 1) を作成しました。"), 1u);
  EXPECT_EQ(Meshes().GetIndexCount(IdOf(mesh)), 3u);
  // An index past the file's vertices: refused, drawn as the built-in quad.
  EXPECT_EQ(Vertex::FromCSV(std::wstring(bad.begin(), bad.end())), nullptr);
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

// The outer ring of pixels yields no vertices, so a 4 x 4 image gives 2 x 2 of them and the first
// one samples pixel (1, 1). Red 0x64 is 100, and the vertical spacing of 0.5 makes the height 50.
TEST_F(VertexTest, HeightmapFromAnImageFile) {
  std::vector<uint32_t> pixels(16, 0xFF000000u);
  pixels[1 * 4 + 1] = 0xFF640000u;  // red 100 under the first vertex
  const std::wstring path = WriteTga("terrain.tga", 4, 4, pixels);
  test_support::LogCapture log;
  VertexHandle terrain = Vertex::Heightmap(path, Vec3{1, 0.5, 1}, 1, 1);
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(log.CountContaining("[info] バーテックス(heightmap) (id: 1) を作成しました。"), 1u);
  EXPECT_EQ(Meshes().GetVertexCount(IdOf(terrain)), 4u);
  EXPECT_EQ(Meshes().GetIndexCount(IdOf(terrain)), 6u);
  Meshes().Bind(IdOf(terrain));
  EXPECT_FLOAT_EQ(ReadVertices(m_device->StreamSource())[0].y, 50.0f);
}

// One quad has 4 vertices. A write of 3 is turned down before the buffer is locked, so the old
// contents stay whole.
TEST_F(VertexTest, WriteVerticesNeedsTheExactCountAndUpdatesBothCopies) {
  VertexHandle plane = Meshes().CreateSpriteArrayBase(1);
  m_device->ClearCalls();
  std::vector<MeshVertex> v(3);
  EXPECT_FALSE(Meshes().WriteVertices(IdOf(plane), v));
  EXPECT_EQ(m_device->Count("VertexBuffer::Lock"), 0u);
  v.resize(4);
  v[3].x = 42;
  ASSERT_TRUE(Meshes().WriteVertices(IdOf(plane), v));
  Meshes().Bind(IdOf(plane));
  uint32_t offset = 0, stride = 0;
  EXPECT_EQ(ReadVertices(m_device->StreamSource(&offset, &stride))[3].x, 42);
}

TEST_F(VertexTest, ResetRestoresEveryMeshAndRebindsTheBoundOne) {
  VertexHandle box = Meshes().CreateBox(Vec3{2, 2, 2});
  VertexHandle quads = Meshes().CreateSpriteArrayBase(2);
  std::vector<MeshVertex> v(8);
  // A value set by a write, not by the generator, shows that the reset restores the current
  // vertices instead of generating the mesh again.
  v[5].u = 0.25f;
  ASSERT_TRUE(Meshes().WriteVertices(IdOf(quads), v));
  Meshes().Bind(IdOf(box));
  test_support::LogCapture log;
  ASSERT_TRUE(ResetDevice());
  EXPECT_EQ(log.CountContaining("[info] NULL バーテックス (id: 0) を作成しました。"), 1u);
  // Still bound after the reset, on the new buffers.
  std::vector<MeshVertex> boxVertices = ReadVertices(m_device->StreamSource());
  ASSERT_EQ(boxVertices.size(), 24u);
  // Vertex 4 opens the +x face, and half of the box's size 2 is 1.
  EXPECT_FLOAT_EQ(boxVertices[4].x, 1);
  EXPECT_EQ(Meshes().GetBoundId(), int64_t(IdOf(box)));
  Meshes().Bind(IdOf(quads));
  EXPECT_FLOAT_EQ(ReadVertices(m_device->StreamSource())[5].u, 0.25f);
  // Indices came back too: the device checks every drawn index against the buffers.
  SetMeshDeclaration();
  // Restored vertices alone would not be enough here, since the draw also reads the index buffer.
  EXPECT_TRUE(Meshes().DrawBound());
}

// A write between loss and reset succeeds without touching a device buffer. The data waits in the
// service's copy and goes up when the buffers are made again.
TEST_F(VertexTest, VerticesWrittenWhileTheDeviceIsLostAppearAfterTheReset) {
  VertexHandle quads = Meshes().CreateSpriteArrayBase(1);
  Meshes().OnLostDevice();
  std::vector<MeshVertex> v(4);
  v[2].z = 7;
  EXPECT_TRUE(Meshes().WriteVertices(IdOf(quads), v));
  ASSERT_TRUE(ResetDevice());
  Meshes().Bind(IdOf(quads));
  EXPECT_FLOAT_EQ(ReadVertices(m_device->StreamSource())[2].z, 7);
}

// 16-bit indices reach 65536 vertices, or 16384 quads. The 30000 quads therefore split into 16384
// and 13616, and each chunk draws with the same stored indices.
TEST_F(VertexTest, QuadArraysPastSixteenBitIndicesAreDrawnInChunks) {
  VertexHandle grass = Meshes().CreateSpriteArrayBase(30000);
  Primitives().Add(nullptr, grass, Vec3{}, Vec3{});
  m_device->ClearCalls();
  Primitives().Draw(false, false, TransformOption{});
  auto draws = m_device->Named("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  // type, base vertex, min index, vertices, start index, triangles
  EXPECT_EQ(draws[0].ints, (std::vector<int64_t>{4, 0, 0, 65536, 0, 32768}));
  // The base vertex of 65536 moves the shared indices on to the second chunk. Its 13616 quads have
  // 54464 vertices and 27232 triangles.
  EXPECT_EQ(draws[1].ints, (std::vector<int64_t>{4, 65536, 0, 54464, 0, 27232}));
  uint32_t triangles = 0;
  for (auto& d : draws) triangles += uint32_t(d.ints[5]);
  // Two triangles for each of the 30000 quads, so no quad is lost or drawn twice where the chunks
  // meet.
  EXPECT_EQ(triangles, 60000u);
  // Every index of every chunk lies inside the vertex buffer (the device refuses otherwise).
  SetMeshDeclaration();
  Meshes().Bind(IdOf(grass));
  EXPECT_TRUE(Meshes().DrawBound());
}

}  // namespace
