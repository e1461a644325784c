/*
 * Translates the device's formats and state values into GL's terms, keeping no state and making no
 * GL calls, so the functions can run in any order. Formats GL cannot take are reported as false or
 * 0, while unlisted state values fall back to a default. The depth functions share one reversed
 * convention with the vertex programs, so they must change together.
 */
#include "platform/gl/formats.h"

#include <cstring>

#include "platform/gpu_state.h"

namespace gpu::gl {

// *out is written only on success; a refused format leaves the caller's GlFormat as it was.
bool ToGlFormat(Format f, GlFormat* out) {
  GlFormat g;
  switch (f) {
    case Format::A8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
      break;
    // Same bytes as A8R8G8B8, but alpha reads as one whatever the fourth byte holds.
    case Format::X8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
      break;
    // The single byte is stored in red and sampled as (0, 0, 0, a).
    case Format::A8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
      break;
    case Format::R32F:
      g = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case Format::V8U8:
      g = {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
      break;
    default: return false;
  }
  *out = g;
  return true;
}

GLenum DepthInternalFormat(Format f) {
  // Every depth format is held as a 32-bit float: the depth kept there falls off as one over
  // the view distance, which a float resolves with the same relative precision near and far.
  switch (f) {
    case Format::D24S8: return GL_DEPTH32F_STENCIL8;
    case Format::D24X8:
    case Format::D16:
    case Format::D32: return GL_DEPTH_COMPONENT32F;
    default: return 0;
  }
}

// Rounds up to a multiple of 4: a row of 5 bytes takes 8, one of 8 stays 8. GlTexture::Upload
// divides this pitch by the texel size to get GL's row length.
uint32_t PitchFor(uint32_t width, Format f) { return (width * BytesPerTexel(f) + 3u) & ~3u; }

GLenum GlPrimitive(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  // Reached only by a value outside the enumerators above.
  return GL_TRIANGLES;
}

GLenum GlBlend(uint32_t b) {
  switch (b) {
    case kBlendZero: return GL_ZERO;
    case kBlendOne: return GL_ONE;
    case kBlendSrcColor: return GL_SRC_COLOR;
    case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha: return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha: return GL_DST_ALPHA;
    case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor: return GL_DST_COLOR;
    case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum GlBlendOp(uint32_t op) {
  switch (op) {
    case kBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin: return GL_MIN;
    case kBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum GlCompare(uint32_t c) {
  switch (c) {
    case kCmpNever: return GL_NEVER;
    case kCmpLess: return GL_LESS;
    case kCmpEqual: return GL_EQUAL;
    case kCmpLessEqual: return GL_LEQUAL;
    case kCmpGreater: return GL_GREATER;
    case kCmpNotEqual: return GL_NOTEQUAL;
    case kCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Example for less: depths 0.25 against 0.5 are kept as 0.75 against 0.5, so greater must pass.
// Equality, never and always don't depend on direction and go through GlCompare.
GLenum GlDepthCompare(uint32_t c) {
  // Nearer is larger in the depth buffer, so every ordered comparison turns around.
  switch (c) {
    case kCmpLess: return GL_GREATER;
    case kCmpLessEqual: return GL_GEQUAL;
    case kCmpGreater: return GL_LESS;
    case kCmpGreaterEqual: return GL_LEQUAL;
    default: return GlCompare(c);
  }
}

// A clear to the far depth 1 becomes 0. The pre-transformed vertex program does the same
// subtraction itself.
float StoredDepth(float z) { return 1.0f - z; }

GLenum GlAddress(uint32_t a) {
  switch (a) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Copies the bits, since reading them through a cast pointer would break C++ aliasing rules:
// 0x3F800000 gives 1.0.
float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace gpu::gl
