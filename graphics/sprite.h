#pragma once
// The 2D batcher: everything drawn in screen pixels is appended during the frame as
// pre-transformed triangles into one batch per texture, in first-use order, and drawn at the
// end of the frame through one dynamic vertex buffer and one dynamic index buffer.
#include <cstddef>
#include <cstdint>

#include "common/resource_handle.h"
#include "graphics/graphics_services.h"

// 32 bytes: position in pixels (z 0, rhw 1), colour, second colour (added), texture coordinate.
struct SpriteVertex {
  float x = 0, y = 0, z = 0, rhw = 1;
  uint32_t color = 0;
  uint32_t color2 = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(SpriteVertex) == 32, "sprite vertex must be 32 bytes");

struct Point2d {
  double x = 0, y = 0;
};

// x, y, width, height.
struct Rect2d {
  double x = 0, y = 0, w = 0, h = 0;
};

class ISprite {
 public:
  virtual ~ISprite() = default;
  virtual bool Init(gpu::Device* device) = 0;
  // Drops the batches and the device objects; the white texture stays. Always true.
  virtual bool ReleaseResources() = 0;
  // Draws every batch with the engine's sprite and text pixel shaders and empties them.
  virtual bool Flush() = 0;
  // The same without binding textures or choosing a pixel shader: the caller's apply.
  virtual bool FlushRaw() = 0;
  // Appends to the texture's batch (an empty handle is the test pattern). The indices count
  // from the first of these vertices and are rebased in place.
  virtual void AddTriangles(const TextureHandle& texture, const SpriteVertex* vertices,
                            size_t vertexCount, uint16_t* indices, size_t indexCount) = 0;
  virtual void AddTrianglesUntextured(const SpriteVertex* vertices, size_t vertexCount,
                                      uint16_t* indices, size_t indexCount) = 0;
  // points: count pairs (x, y). colors: per point, or colors[0] for all when colorMode is 1.
  // Each segment is its own quad of the given thickness.
  virtual void AddLineStrip(const double* points, size_t count, double thickness,
                            const uint32_t* colors, int colorMode) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device) = 0;
};

// Engine API on the sprite service. Positions are pixels; every quad is shifted by -0.5 so
// texel centres land on pixel centres.
namespace Sprite {
// sourceRect in texels; a negative width or height mirrors the image in place. The second
// colour is addColor without its alpha byte.
void DrawRegion(uint32_t color, const Rect2d& sourceRect, const TextureHandle& texture,
                const Point2d& position, uint32_t addColor);
// colors: top-left, bottom-left, top-right, bottom-right.
void DrawRect(const Rect2d& rect, const uint32_t colors[4]);
void DrawRect(const Rect2d& rect, uint32_t color);
// The whole texture scaled and centred on position.
void DrawScaled(const Point2d& position, double scale, uint32_t color,
                const TextureHandle& texture);
// The whole texture scaled by (scale.x, scale.y) and turned by angle radians about its
// centre, which lands on position.
void DrawRotated(const Point2d& position, uint32_t color, double angle, const Point2d& scale,
                 const TextureHandle& texture);
}  // namespace Sprite
