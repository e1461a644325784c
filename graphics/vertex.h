#pragma once
// The mesh service: indexed triangle lists by id, each held twice (a device buffer pair that
// draws and a system-memory pair the device buffers are rebuilt from after a device reset).
// Id 0 is a small quad that every empty handle reads as.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/math.h"
#include "common/resource_handle.h"
#include "graphics/graphics_services.h"
#include "graphics/vertex_geometry.h"

class IVertex {
 public:
  virtual ~IVertex() = default;
  virtual bool Init(gpu::Device* device) = 0;
  virtual VertexHandle CreatePlane(const Vec3 positions[4], const double texCoords[4][2]) = 0;
  virtual VertexHandle CreateBox(const Vec3& size) = 0;
  virtual VertexHandle CreateSphere(double radius) = 0;
  virtual VertexHandle CreateFromCSV(const std::wstring& path) = 0;
  virtual VertexHandle CreateHeightmap(const std::wstring& imagePath, const Vec3& spacing,
                                       double texScaleU, double texScaleV) = 0;
  virtual VertexHandle CreateHeightmapBase(double cellX, double cellZ, int divisions) = 0;
  virtual VertexHandle CreateSpriteArrayBase(int count) = 0;
  // count must equal the mesh's vertex count; indices stay as they are.
  virtual bool WriteVertices(uint32_t id, const MeshVertex* vertices, size_t count) = 0;
  virtual void Release(uint32_t id) = 0;
  // Sets the mesh's buffers on the device unless it is the one bound already.
  virtual void Bind(uint32_t id) = 0;
  // Forgets the bound mesh (no device call), so the next Bind sets its buffers again.
  virtual void Unbind() = 0;
  virtual uint32_t GetVertexCount(uint32_t id) const = 0;
  virtual uint32_t GetIndexCount(uint32_t id) const = 0;
  // Draws the bound mesh whole: one triangle-list call, or one per 16384 quads for quad
  // arrays larger than 16-bit indices reach. False when nothing is bound or a draw failed.
  virtual bool DrawBound() = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device) = 0;

  bool WriteVertices(uint32_t id, const std::vector<MeshVertex>& vertices) {
    return WriteVertices(id, vertices.data(), vertices.size());
  }
};

// Engine API on the mesh service.
namespace Vertex {
// Texture coordinates (0, 0), (0, 1), (1, 0), (1, 1) in the order of the positions.
VertexHandle Plane(const Vec3 positions[4]);
VertexHandle Box(const Vec3& size);
VertexHandle Sphere(double radius);
VertexHandle FromCSV(const std::wstring& path);
VertexHandle Heightmap(const std::wstring& imagePath, const Vec3& spacing, double texScaleU,
                       double texScaleV);
// 128 divisions.
VertexHandle HeightmapBase(double cellX, double cellZ);
VertexHandle SpriteArrayBase(int count);
}  // namespace Vertex
