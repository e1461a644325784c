#pragma once
// How the device's formats and state values are said to OpenGL.
#include <epoxy/gl.h>

#include <cstdint>

#include "platform/gpu_device.h"

namespace gpu::gl {

// A texture format as GL takes it: internal format, pixel format and type of the bytes as the
// engine lays them out, and the swizzle that turns GL's channel order into the engine's.
struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// False for formats the GL device cannot hold.
bool ToGlFormat(Format f, GlFormat* out);
// The depth buffer's internal format; 0 when the format is no depth format GL offers.
GLenum DepthInternalFormat(Format f);
// Texture rows are 4-byte aligned, as device textures usually are.
uint32_t PitchFor(uint32_t width, Format f);

GLenum GlPrimitive(PrimitiveType t);
GLenum GlBlend(uint32_t b);
GLenum GlBlendOp(uint32_t op);
GLenum GlCompare(uint32_t c);
// The depth buffer holds depth reversed (1 at the near plane, 0 at the far plane and beyond;
// see programs.cpp): the depth test's comparison as GL must make it, and the value kept for a
// depth the device's callers give (clears, pre-transformed vertices).
GLenum GlDepthCompare(uint32_t c);
float StoredDepth(float z);
GLenum GlAddress(uint32_t a);
// Render states that carry floats hold their bits in a 32-bit value.
float BitsToFloat(uint32_t bits);

}  // namespace gpu::gl
