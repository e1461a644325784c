#pragma once
// The 3D draw queue on the device: instances grouped by texture in first-use order, drawn
// with one vertex declaration; it holds no device buffer of its own, so a reset only remakes
// the declaration.
#include <vector>

#include "graphics/primitive.h"
#include "platform/gpu_device.h"

class CPrimitive : public IPrimitive {
 public:
  ~CPrimitive() override;

  bool Init(gpu::Device* device) override;
  bool Draw(bool useBasicShaders, bool billboard, const TransformOption& option) override;
  bool Reserved() override { return true; }
  bool Add(const TextureHandle& texture, const VertexHandle& mesh, const Vec3& position,
           const Vec3& rotation) override;
  bool Retain(std::shared_ptr<const void> handle) override;
  bool HasItems() const override { return m_active > 0; }
  void Clear() override;
  void OnLostDevice() override;
  bool OnResetDevice(gpu::Device* device) override { return Init(device); }

  // The world matrix of one instance, as the draw computes it.
  static Mat4 WorldMatrix(const Vec3& position, const Vec3& rotation, const Mat4* billboard,
                          const TransformOption& option);

 private:
  struct Instance {
    VertexHandle mesh;
    Vec3 position;
    Vec3 rotation;
  };
  struct Group {
    TextureHandle texture;
    uint32_t textureId = 0;
    std::vector<Instance> instances;
  };

  gpu::Device* m_device = nullptr;
  gpu::VertexDeclaration* m_declaration = nullptr;
  // Groups [0, m_active) hold this batch; the rest are kept empty with their instance lists'
  // capacity, so a frame that queues what the last one did allocates nothing. A batch holds a
  // few textures, so finding a texture's group is a short scan starting from the last one hit.
  std::vector<Group> m_groups;
  size_t m_active = 0;
  size_t m_lastGroup = 0;

  void EmptyGroups();
  std::vector<std::shared_ptr<const void>> m_retained;
};
