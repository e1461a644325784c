#pragma once
// The mesh service on the device: each id holds system-memory vertex and index buffers and
// the device buffers copied from them, so a reset rebuilds every mesh from memory; id 0 is the
// built-in small quad.
#include <memory>
#include <unordered_map>

#include "graphics/vertex.h"
#include "platform/gpu_device.h"

class CVertex : public IVertex {
 public:
  // `refuseWriteAt` > 0: the WriteVertices call of that number (counting from 1) is refused as
  // a mismatched count would be, so that callers' handling of a refusal can be tested.
  explicit CVertex(long refuseWriteAt = 0);
  ~CVertex() override;

  bool Init(gpu::Device* device) override;
  VertexHandle CreatePlane(const Vec3 positions[4], const double texCoords[4][2]) override;
  VertexHandle CreateBox(const Vec3& size) override;
  VertexHandle CreateSphere(double radius) override;
  VertexHandle CreateFromCSV(const std::wstring& path) override;
  VertexHandle CreateHeightmap(const std::wstring& imagePath, const Vec3& spacing,
                               double texScaleU, double texScaleV) override;
  VertexHandle CreateHeightmapBase(double cellX, double cellZ, int divisions) override;
  VertexHandle CreateSpriteArrayBase(int count) override;
  using IVertex::WriteVertices;
  bool WriteVertices(uint32_t id, const MeshVertex* vertices, size_t count) override;
  void Release(uint32_t id) override;
  void Bind(uint32_t id) override;
  void Unbind() override { m_boundId = -1; }
  uint32_t GetVertexCount(uint32_t id) const override;
  uint32_t GetIndexCount(uint32_t id) const override;
  bool DrawBound() override;
  void OnLostDevice() override;
  bool OnResetDevice(gpu::Device* device) override;

  int64_t GetBoundId() const { return m_boundId; }

 private:
  struct Entry {
    gpu::VertexBuffer* systemVertices = nullptr;
    gpu::VertexBuffer* deviceVertices = nullptr;
    gpu::IndexBuffer* systemIndices = nullptr;
    gpu::IndexBuffer* deviceIndices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;        // what the mesh stands for
    uint32_t storedIndexCount = 0;  // what the index buffers hold
    uint32_t chunkedQuadCount = 0;
  };

  bool CreateDeviceBuffers(Entry& entry);
  bool CreateEntry(const MeshData& data, Entry& entry);
  static void FreeDeviceBuffers(Entry& entry);
  static void FreeBuffers(Entry& entry);
  bool CopyToDevice(Entry& entry, bool indicesToo);
  VertexHandle Register(const MeshData& data, const wchar_t* kind);
  bool CreateNullMesh();
  void SetBuffers(const Entry& entry);
  const Entry* Find(uint32_t id) const;

  gpu::Device* m_device = nullptr;
  std::unordered_map<uint32_t, Entry> m_entries;
  uint32_t m_lastId = 0;
  int64_t m_boundId = -1;
  long m_refuseWriteAt = 0;
  long m_writes = 0;
  std::shared_ptr<ResourceReleaser> m_releaser;
};
