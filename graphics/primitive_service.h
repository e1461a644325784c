#pragma once
// The 3D draw queue on the device: instances grouped by texture in first-use order, drawn
// with one vertex declaration; it holds no device buffer of its own, so a reset only remakes
// the declaration.
#include <unordered_map>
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
  bool HasItems() const override { return !m_groups.empty(); }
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
  std::vector<Group> m_groups;
  std::unordered_map<uint32_t, size_t> m_groupOf;
  std::vector<std::shared_ptr<const void>> m_retained;
};
