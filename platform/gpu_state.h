#pragma once
// The state a device starts with and returns to after every reset, shared by both devices.
#include <cstddef>
#include <cstdint>

#include "platform/gpu_device.h"

namespace gpu {

// depthBuffer: whether the device has an automatic depth buffer (depth test starts on then).
uint32_t DefaultRenderState(RenderState state, bool depthBuffer);
uint32_t DefaultSamplerState(SamplerState state);
uint32_t DefaultTextureStageState(uint32_t stage, TextureStageState state);

// Bytes per texel of a texture format, 0 for formats that cannot be textures.
uint32_t BytesPerTexel(Format format);
// Whether a depth format carries stencil bits.
bool HasStencil(Format depthFormat);
// Indices (or vertices) a draw of that many primitives reads.
uint32_t VertexCountFor(PrimitiveType type, uint32_t primitiveCount);
// Whether a vertex declaration can be made: stream 0 only, known types, every element on an
// attribute location of its own.
bool IsValidDeclaration(const VertexElement* elements, size_t count);
// Whether a rectangle is non-empty and lies inside a width x height level.
bool IsRectInside(const Rect& rect, uint32_t width, uint32_t height);
// The rules for locking a texture level: which pools and usages may be locked with which
// flags, and which rectangle a lock covers (the whole level when rect is null). kOk with the
// covered rectangle in *covered, or kErrInvalidCall.
Result CheckTextureLock(Pool pool, uint32_t usage, uint32_t flags, uint32_t width,
                        uint32_t height, const Rect* rect, Rect* covered);
// Levels of a full mip chain for that size.
uint32_t FullMipCount(uint32_t width, uint32_t height);

}  // namespace gpu
