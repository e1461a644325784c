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
// Levels of a full mip chain for that size.
uint32_t FullMipCount(uint32_t width, uint32_t height);

}  // namespace gpu
