#pragma once
// The 3D draw queue: mesh instances queued during the frame with a texture, a position and a
// rotation, drawn in one call grouped by texture with the registers the vertex shaders read:
//   c0..c3  the transpose of world x view-projection (one column of the product each)
//   c4..c6  the first three columns of world (w = the translation)
//   c7      (1 / far plane, 0, 0, 0)
#include <memory>

#include "common/math.h"
#include "common/resource_handle.h"
#include "graphics/graphics_services.h"

// When enabled, the matrix is applied after each instance's rotation.
struct TransformOption {
  bool enabled = false;
  Mat4 matrix;
};

class IPrimitive {
 public:
  virtual ~IPrimitive() = default;
  virtual bool Init(gpu::Device* device) = 0;
  // Draws and empties the queue. With useBasicShaders, vertex shader 1 and pixel shader 4 are
  // chosen; otherwise the caller's shaders apply. With billboard every instance faces the
  // camera. Always true.
  virtual bool Draw(bool useBasicShaders, bool billboard, const TransformOption& option) = 0;
  // Does nothing; kept so the service's operations keep their places.
  virtual bool Reserved() = 0;
  // rotation: angles about x, y, z in radians.
  virtual bool Add(const TextureHandle& texture, const VertexHandle& mesh, const Vec3& position,
                   const Vec3& rotation) = 0;
  // Keeps any handle alive until Clear (the start of the next frame).
  virtual bool Retain(std::shared_ptr<const void> handle) = 0;
  virtual bool HasItems() const = 0;
  virtual void Clear() = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device) = 0;
};

// Engine API on the draw queue (the caller's shaders apply).
namespace Primitive {
void Draw(bool billboard);
void DrawWithMatrix(const Mat4& matrix);
}  // namespace Primitive
