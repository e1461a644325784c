// What a draw applies (render and sampler states, vertex input, constant registers) and the
// draws themselves.
#include <algorithm>

#include "platform/gl/device.h"
#include "platform/gl/formats.h"
#include "platform/gpu_state.h"

namespace gpu::gl {

// Coverage from alpha needs a multisampled target. When the multisampling is our own it holds at
// once, otherwise one of two render states must carry its FourCC value. This is only half of the
// condition: ApplyRenderStates also asks for the alpha test.
bool GlDevice::AlphaToCoverage() const {
  return m_multisampled && (m_ownMultisample ||
                            Rs(RenderState::PointSize) == FourCC('A', '2', 'M', '1') ||
                            Rs(RenderState::AdaptiveTessY) == FourCC('A', 'T', 'O', 'C'));
}

// Sends the whole block of render states, the framebuffer binding included, and returns at once
// while m_rsDirty is clear. So a change to m_rs, to m_layerBound or to the target has to set the
// flag, or the next draw runs with the old state and into the old framebuffer.
void GlDevice::ApplyRenderStates() {
  if (!m_rsDirty) return;
  m_rsDirty = false;
  glBindFramebuffer(GL_FRAMEBUFFER, DrawTarget());
  // With the depth test disabled GL writes no depth either, so the mask set below takes effect
  // only in the first branch.
  if (Rs(RenderState::ZEnable) && m_depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlDepthCompare(Rs(RenderState::ZFunc)));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(Rs(RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
  if (Rs(RenderState::AlphaBlendEnable)) {
    glEnable(GL_BLEND);
    if (Rs(RenderState::SeparateAlphaBlendEnable)) {
      glBlendFuncSeparate(GlBlend(Rs(RenderState::SrcBlend)), GlBlend(Rs(RenderState::DestBlend)),
                          GlBlend(Rs(RenderState::SrcBlendAlpha)),
                          GlBlend(Rs(RenderState::DestBlendAlpha)));
      glBlendEquationSeparate(GlBlendOp(Rs(RenderState::BlendOp)),
                              GlBlendOp(Rs(RenderState::BlendOpAlpha)));
    } else {
      glBlendFunc(GlBlend(Rs(RenderState::SrcBlend)), GlBlend(Rs(RenderState::DestBlend)));
      glBlendEquation(GlBlendOp(Rs(RenderState::BlendOp)));
    }
    // Replaces the factors just set, separate alpha factors included. For example, with source
    // alpha / inverse source alpha a draw of alpha 0.25 takes the layer's alpha from 1 to 0.75,
    // and a second one of alpha 0.5 takes it to 0.375, the share of the frame left visible.
    if (m_layerBound) {
      // The layer's alpha keeps the share of the frame that still shows through (it starts at
      // 1): each draw multiplies it by its destination factor.
      glBlendFuncSeparate(GlBlend(Rs(RenderState::SrcBlend)), GlBlend(Rs(RenderState::DestBlend)),
                          GL_ZERO, GlBlend(Rs(RenderState::DestBlend)));
      glBlendEquationSeparate(GlBlendOp(Rs(RenderState::BlendOp)), GL_FUNC_ADD);
    }
  } else if (m_layerBound) {
    // Unblended pixels hide the frame under them.
    glEnable(GL_BLEND);
    // The colour is copied as it would be without blending. Blending is on only so that the stored
    // alpha becomes 0 instead of whatever the shader put out.
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
  } else {
    glDisable(GL_BLEND);
  }
  // Cull modes name the winding on screen (y down). With the upper-left origin GL's
  // counter-clockwise front faces are the ones wound counter-clockwise on screen, so
  // "cull counter-clockwise" culls GL's front faces.
  switch (Rs(RenderState::CullMode)) {
    case kCullCW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    case kCullCCW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }
  // Bits 0 to 3 stand for red, green, blue and alpha: a mask of 7 writes the colour and leaves the
  // target's alpha alone.
  const uint32_t mask = Rs(RenderState::ColorWriteEnable);
  glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  glPolygonMode(GL_FRONT_AND_BACK, Rs(RenderState::FillMode) == kFillWireframe ? GL_LINE
                                   : Rs(RenderState::FillMode) == kFillPoint   ? GL_POINT
                                                                               : GL_FILL);
  glDisable(GL_SCISSOR_TEST);
  glStencilMask(0xFF);
  if (Rs(RenderState::StencilEnable)) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  // The engine switches multisampling off on a target it asked none for; our own stays on.
  if (m_multisampled && (m_ownMultisample || Rs(RenderState::MultiSampleAntialias)))
    glEnable(GL_MULTISAMPLE);
  else
    glDisable(GL_MULTISAMPLE);
  // Kept to alpha-tested draws, since coverage follows the alpha of whatever is drawn: an opaque
  // surface that happened to put out alpha 0.5 would fill only about half of its samples.
  if (AlphaToCoverage() && Rs(RenderState::AlphaTestEnable))
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  else
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

// Filtering and addressing live in one sampler object per unit, apart from the textures. A changed
// sampler state therefore rewrites only its own unit's object, and a changed texture needs only
// the bindings at the end.
void GlDevice::ApplySamplers() {
  // Mipmaps a sampler is about to read are brought up to date with their top level.
  for (int unit = 0; unit < kSamplerUnits; ++unit) {
    auto* t = static_cast<GlTexture*>(m_textures[static_cast<size_t>(unit)]);
    if (!t || !t->MipsStale()) continue;
    // A sampler without mip filtering reads the top level only, so the work is put off. The
    // texture stays stale until a sampler that does use its mipmaps comes along.
    if (m_ss[static_cast<size_t>(unit)][static_cast<uint32_t>(SamplerState::MipFilter)] == kFilterNone)
      continue;
    glActiveTexture(GL_TEXTURE0);
    t->GenerateMips();  // leaves unit 0 bound to it: the bindings below are redone
  }
  for (int unit = 0; unit < kSamplerUnits; ++unit) {
    if (!m_ssDirty[static_cast<size_t>(unit)]) continue;
    m_ssDirty[static_cast<size_t>(unit)] = false;
    const auto& s = m_ss[static_cast<size_t>(unit)];
    GLuint sampler = m_samplers[unit];
    auto at = [&](SamplerState st) { return s[static_cast<uint32_t>(st)]; };
    const uint32_t minF = at(SamplerState::MinFilter), mipF = at(SamplerState::MipFilter);
    // Anisotropic counts as linear here because GL has no such filter name; the degree is a
    // parameter of its own, set further down.
    const bool linear = minF == kFilterLinear || minF == kFilterAnisotropic;
    // GL folds both filters into one name, texel filter first and level filter second: linear
    // minification with point mip filtering gives GL_LINEAR_MIPMAP_NEAREST. The names without
    // MIPMAP read the top level only.
    GLenum minGl;
    if (mipF == kFilterNone)
      minGl = linear ? GL_LINEAR : GL_NEAREST;
    else if (mipF == kFilterPoint)
      minGl = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
      minGl = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minGl));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        at(SamplerState::MagFilter) == kFilterPoint ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(GlAddress(at(SamplerState::AddressU))));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(GlAddress(at(SamplerState::AddressV))));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(GlAddress(at(SamplerState::AddressW))));
    // The colour is packed as ARGB while GL wants RGBA floats: 0x80FF0000 becomes (1, 0, 0,
    // 0.502).
    const uint32_t border = at(SamplerState::BorderColor);
    const float bc[4] = {((border >> 16) & 0xFF) / 255.0f, ((border >> 8) & 0xFF) / 255.0f,
                         (border & 0xFF) / 255.0f, ((border >> 24) & 0xFF) / 255.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, bc);
    // The state holds the bit pattern of a float, not a number to convert: 0xBF800000 is a bias of
    // -1.
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsToFloat(at(SamplerState::MipMapLodBias)));
    // The largest mip level allowed is GL's smallest level of detail: with mip filtering on, a
    // value of 2 keeps levels 0 and 1 from being read.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(at(SamplerState::MaxMipLevel)));
    // A limit of 1 is also what the driver passes when the extension is absent, and then the
    // parameter must not be touched. Otherwise the request is clamped: with a limit of 16, 0
    // becomes 1 and 32 becomes 16. Other filters write 1 explicitly, as the sampler object would
    // keep its earlier value.
    if (m_maxAnisotropyLimit > 1.0f) {
      float aniso = minF == kFilterAnisotropic
                        ? std::min(m_maxAnisotropyLimit,
                                   std::max(1.0f, static_cast<float>(at(SamplerState::MaxAnisotropy))))
                        : 1.0f;
      glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
    }
  }
  if (m_texturesDirty) {
    m_texturesDirty = false;
    for (int unit = 0; unit < kSamplerUnits; ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      Texture* t = m_textures[static_cast<size_t>(unit)];
      glBindTexture(GL_TEXTURE_2D, t ? static_cast<GlTexture*>(t)->Name() : 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
}

// Rebuilds the vertex layout after a change of declaration, stream or indices, which must set
// m_inputDirty. The stream's buffer is bound first because each attribute pointer captures the
// buffer bound at the time of the call.
void GlDevice::ApplyVertexInput() {
  if (!m_inputDirty) return;
  m_inputDirty = false;
  auto* vb = static_cast<GlVertexBuffer*>(m_stream);
  glBindBuffer(GL_ARRAY_BUFFER, vb ? vb->core.name : 0);
  auto* ib = static_cast<GlIndexBuffer*>(m_indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->core.name : 0);
  // One entry per attribute location, 0 to 5. AttributeLocation must stay below 6, as its result
  // indexes this array unchecked; a negative result means the element has no input and is skipped.
  bool used[6] = {};
  if (m_decl && vb) {
    for (const VertexElement& e : m_decl->Elements()) {
      int loc = AttributeLocation(e.usage, e.usageIndex);
      if (loc < 0) continue;
      used[loc] = true;
      const GLuint l = static_cast<GLuint>(loc);
      // With a buffer bound, GL takes this pointer as a byte offset into it: a stream offset of 64
      // and an element offset of 12 give 76.
      const void* ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(m_streamOffset + e.offset));
      const GLsizei stride = static_cast<GLsizei>(m_streamStride);
      glEnableVertexAttribArray(l);
      switch (e.type) {
        case DeclType::Float1: glVertexAttribPointer(l, 1, GL_FLOAT, GL_FALSE, stride, ptr); break;
        case DeclType::Float2: glVertexAttribPointer(l, 2, GL_FLOAT, GL_FALSE, stride, ptr); break;
        case DeclType::Float3: glVertexAttribPointer(l, 3, GL_FLOAT, GL_FALSE, stride, ptr); break;
        case DeclType::Float4: glVertexAttribPointer(l, 4, GL_FLOAT, GL_FALSE, stride, ptr); break;
        // The bytes lie in memory as blue, green, red, alpha. GL_BGRA in place of the component
        // count puts them in order, and GL accepts it for bytes only when they are normalized.
        case DeclType::Color: glVertexAttribPointer(l, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr); break;
        // Not normalized, so a byte of 3 reaches the shader as 3.0; UByte4N below turns 255 into
        // 1.0.
        case DeclType::UByte4: glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, ptr); break;
        case DeclType::Short2: glVertexAttribPointer(l, 2, GL_SHORT, GL_FALSE, stride, ptr); break;
        case DeclType::Short4: glVertexAttribPointer(l, 4, GL_SHORT, GL_FALSE, stride, ptr); break;
        case DeclType::UByte4N: glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr); break;
      }
    }
  }
  for (GLuint l = 0; l < 6; ++l) {
    if (used[l]) continue;
    // An array left enabled from an earlier layout would go on being fetched from its old buffer.
    // Once disabled, the attribute takes the constant value set here.
    glDisableVertexAttribArray(l);
    // A missing colour reads as white, anything else as (0, 0, 0, 1).
    if (l == 3)
      glVertexAttrib4f(l, 1, 1, 1, 1);
    else
      glVertexAttrib4f(l, 0, 0, 0, 1);
  }
}

// Copies the register values kept in memory to the uniform buffers, just before a draw. The
// setters only record changes, so many calls between two draws cost one upload per buffer.
void GlDevice::UploadConstants() {
  auto upload = [](Registers& r) {
    if (r.dirtyHigh <= r.dirtyLow) return;
    glBindBuffer(GL_UNIFORM_BUFFER, r.ubo);
    // A register is four floats, 16 bytes. With registers 10 to 12 changed, low is 10 and high 13:
    // 48 bytes go to offset 160, read from the float at index 40.
    glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(r.dirtyLow) * 16,
                    static_cast<GLsizeiptr>(r.dirtyHigh - r.dirtyLow) * 16,
                    r.values.data() + r.dirtyLow * 4);
    // Equal bounds mean an empty range, which is also how SetFloats knows to start a new one.
    r.dirtyLow = r.dirtyHigh = 0;
  };
  upload(m_vsF);
  upload(m_psF);
  auto uploadBools = [](Bools& b) {
    if (!b.dirty) return;
    glBindBuffer(GL_UNIFORM_BUFFER, b.ubo);
    // The 4 is the size of an int32_t; the four values per register are already counted in size().
    glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(b.values.size() * 4),
                    b.values.data());
    b.dirty = false;
  };
  uploadBools(m_vsB);
  uploadBools(m_psB);
}

// Counts primitives across draws and starts again from 0 at the threshold, without carrying the
// rest over: draws of 10000 and 7000 reach 17000, and the surplus of 616 is dropped.
void GlDevice::HandOverToRasterizer(uint32_t primitives) {
  m_primitivesHeld += primitives;
  if (m_primitivesHeld < kHandOverPrimitives) return;
  m_primitivesHeld = 0;
  m_core->KeepBatchFence();
}

// Common start of both draw calls: refuses a draw that lacks its inputs, then brings GL up to date
// with the device state. On false nothing may be drawn, and the callers report an invalid call.
bool GlDevice::PrepareDraw() {
  if (!m_inScene || !m_decl || !m_stream || m_streamStride == 0) return false;
  // The contents of a locked buffer are still in the caller's hands, so drawing from it is
  // refused, as it is for the index buffer in DrawIndexedPrimitive.
  if (static_cast<GlVertexBuffer*>(m_stream)->core.locked) return false;
  if (!Current()) return false;
  ApplyRenderStates();
  ApplySamplers();
  ApplyVertexInput();
  // Runs at every draw without a dirty flag in front of it, which is why the shader setters need
  // not mark anything.
  if (!ApplyProgram()) return false;
  UploadConstants();
  m_resolveCurrent = false;
  return true;
}

Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t numVertices, uint32_t startIndex,
                                      uint32_t primitiveCount) {
  if (primitiveCount == 0 || !m_indices) return kErrInvalidCall;
  auto* ib = static_cast<GlIndexBuffer*>(m_indices);
  if (ib->core.locked) return kErrInvalidCall;
  const uint32_t indexSize = ib->core.desc.format == Format::Index32 ? 4 : 2;
  const uint64_t count = VertexCountFor(type, primitiveCount);
  // Worked out in 64 bits so that a huge start index cannot wrap and pass. Ten listed triangles
  // from index 6 with 16-bit indices need (6 + 30) * 2 = 72 bytes.
  if ((static_cast<uint64_t>(startIndex) + count) * indexSize > ib->core.desc.size)
    return kErrInvalidCall;
  if (!PrepareDraw()) return kErrInvalidCall;
  // Checked only after PrepareDraw, so a skipped draw returns the same errors, clears the same
  // dirty flags and uploads the same constants as a real one. Later draws then find the state they
  // expect.
  if (DrawsOff()) return kOk;
  // The start index is passed as a byte offset into the bound index buffer. GL adds baseVertex
  // after reading an index, so 16-bit indices can reach vertices beyond 65535.
  glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count),
                           indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize),
                           baseVertex);
  HandOverToRasterizer(primitiveCount);
  (void)minIndex;
  (void)numVertices;
  return kOk;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  if (primitiveCount == 0) return kErrInvalidCall;
  if (!PrepareDraw()) return kErrInvalidCall;
  if (DrawsOff()) return kOk;
  // startVertex counts from the stream offset, which is already part of the attribute pointers.
  glDrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex),
               static_cast<GLsizei>(VertexCountFor(type, primitiveCount)));
  HandOverToRasterizer(primitiveCount);
  return kOk;
}

// Keeps the bare pointer without taking a reference here, so the shader has to stay alive for as
// long as it is set.
Result GlDevice::SetVertexShader(VertexShader* shader) {
  m_vs = shader;
  return kOk;
}

Result GlDevice::SetPixelShader(PixelShader* shader) {
  m_ps = shader;
  return kOk;
}

namespace {
// Stores registers in the copy in memory and widens the range to upload. `values` must hold limit
// * 4 floats. Null data is refused even for a count of 0, and a range past the limit is refused
// whole, with nothing written.
Result SetFloats(std::vector<float>& values, uint32_t& low, uint32_t& high, uint32_t limit,
                 uint32_t start, const float* data, uint32_t count) {
  if (!data || static_cast<uint64_t>(start) + count > limit) return kErrInvalidCall;
  if (count == 0) return kOk;
  std::copy(data, data + count * 4, values.begin() + start * 4);
  if (high <= low) {
    low = start;
    high = start + count;
  } else {
    // One range covers all changes: registers 0 to 3 and then 10 to 11 give [0, 12). Registers 4
    // to 9 are sent again as well, which changes nothing because the copy holds their current
    // values.
    low = std::min(low, start);
    high = std::max(high, start + count);
  }
  return kOk;
}
}  // namespace

Result GlDevice::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
  return SetFloats(m_vsF.values, m_vsF.dirtyLow, m_vsF.dirtyHigh, kVertexFloatRegisters, start,
                   values, count);
}

Result GlDevice::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
  return SetFloats(m_psF.values, m_psF.dirtyLow, m_psF.dirtyHigh, kPixelFloatRegisters, start,
                   values, count);
}

Result GlDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
  if (!values || static_cast<uint64_t>(start) + count > kBoolRegisters) return kErrInvalidCall;
  // Each flag sits in the first of its register's four integers, so register 3 is at index 12. Any
  // nonzero value is stored as 1.
  for (uint32_t i = 0; i < count; ++i) m_vsB.values[(start + i) * 4] = values[i] != 0 ? 1 : 0;
  m_vsB.dirty = true;
  return kOk;
}

Result GlDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
  if (!values || static_cast<uint64_t>(start) + count > kBoolRegisters) return kErrInvalidCall;
  for (uint32_t i = 0; i < count; ++i) m_psB.values[(start + i) * 4] = values[i] != 0 ? 1 : 0;
  // No range is kept for these: one changed flag sends the whole small array at the next draw.
  m_psB.dirty = true;
  return kOk;
}

}  // namespace gpu::gl
