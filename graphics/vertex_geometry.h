#pragma once
// Mesh generators and the CSV mesh reader. They only build vertex and index arrays; the mesh
// service puts them into device and system-memory buffers.
#include <cstdint>
#include <istream>
#include <vector>

#include "image/image.h"

// 32 bytes, the layout the mesh vertex declaration describes.
struct MeshVertex {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(MeshVertex) == 32, "mesh vertex must be 32 bytes");

// Quads in one 16-bit index range: 16384 quads use all 65536 vertices.
constexpr uint32_t kQuadsPerChunk = 16384;

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<uint16_t> indices;
  // Quad arrays larger than one chunk: every quad has the same index pattern, so only one
  // chunk's indices are stored and the mesh is drawn chunk by chunk with a base vertex of
  // 65536 per chunk. 0 for every other mesh.
  uint32_t chunkedQuadCount = 0;

  // The index count the mesh stands for (6 per quad for chunked quad arrays).
  uint32_t LogicalIndexCount() const {
    return chunkedQuadCount ? chunkedQuadCount * 6 : static_cast<uint32_t>(indices.size());
  }
};

namespace mesh {

// Appends the two triangles of the quad whose vertices start at b.
void AppendQuadIndices(std::vector<uint16_t>& indices, uint32_t b);

MeshData Plane(const double positions[4][3], const double texCoords[4][2]);
MeshData Box(const double size[3]);
MeshData Sphere(double radius);
// False (and nothing built) when the image is too small for a grid (under 4 x 4) or the grid
// would need more vertices than 16-bit indices reach.
bool Heightmap(const Image& image, const double spacing[3], const double texScale[2],
               MeshData& out);
bool HeightmapBase(const double cellSize[2], int divisions, MeshData& out);
// False for a count below 1 or one whose buffers would pass 2 GiB.
bool SpriteArrayBase(int count, MeshData& out);

// Reads a CSV mesh. False when the vertex or triangle count is missing or not a number, when
// either is below 1, when the file ends before the rows its counts announce, when a
// triangle names a vertex the file does not have, or when a field holds a malformed escape.
// A vertex component or index field that is empty or not a number reads as 0.
bool ReadCsv(std::istream& in, MeshData& out);

}  // namespace mesh
