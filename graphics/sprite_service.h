#pragma once
// The 2D batcher on the device: one batch per texture in first-use order, uploaded at the
// flush through one dynamic vertex buffer and one dynamic index buffer that a reset remakes.
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/sprite.h"
#include "platform/gpu_device.h"

class CSpriteD3D9 : public ISprite {
 public:
  static constexpr uint32_t kVertexBufferBytes = 2 * 1024 * 1024;  // 65536 vertices
  static constexpr uint32_t kIndexBufferBytes = 196608;           // 98304 indices
  static constexpr size_t kMaxBatchVertices = kVertexBufferBytes / sizeof(SpriteVertex);
  static constexpr size_t kMaxBatchIndices = kIndexBufferBytes / 2;

  ~CSpriteD3D9() override;

  bool Init(gpu::Device* device) override;
  bool ReleaseResources() override;
  bool Flush() override;
  bool FlushRaw() override;
  void AddTriangles(const TextureHandle& texture, const SpriteVertex* vertices,
                    size_t vertexCount, uint16_t* indices, size_t indexCount) override;
  void AddTrianglesUntextured(const SpriteVertex* vertices, size_t vertexCount,
                              uint16_t* indices, size_t indexCount) override;
  void AddLineStrip(const double* points, size_t count, double thickness,
                    const uint32_t* colors, int colorMode) override;
  void OnLostDevice() override { ReleaseResources(); }
  bool OnResetDevice(gpu::Device* device) override { return Init(device); }

  const TextureHandle& GetWhiteTexture() const { return m_white; }
  size_t GetBatchCount() const { return m_batches.size(); }
  uint32_t GetVertexOffset() const { return m_vertexOffset; }
  uint32_t GetIndexOffset() const { return m_indexOffset; }

 private:
  struct Batch {
    TextureHandle texture;
    uint32_t textureId = 0;
    std::vector<SpriteVertex> vertices;
    std::vector<uint16_t> indices;
  };

  bool Draw(bool raw);
  // Empties the batches, keeping their storage for the next frame's.
  void RecycleBatches();
  bool Upload(const Batch& batch, uint32_t& vertexOffset, uint32_t& indexOffset);

  gpu::Device* m_device = nullptr;
  gpu::VertexDeclaration* m_declaration = nullptr;
  gpu::VertexBuffer* m_vertexBuffer = nullptr;
  gpu::IndexBuffer* m_indexBuffer = nullptr;
  TextureHandle m_white;
  std::vector<Batch> m_batches;
  uint32_t m_vertexOffset = 0;
  uint32_t m_indexOffset = 0;
  // Batches emptied by a flush keep their storage here for the next frame's batches.
  std::vector<Batch> m_spare;
};
