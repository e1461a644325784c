/*
 * Fixes the values a device starts from, answers size and validity questions about formats, draws,
 * declarations and locks, and simulates losing the device. The free functions are pure lookups and
 * checks with no shared state. LostDeviceState is the stateful part: OnPresent may enter the lost
 * state, Poll counts down the planned "lost" answers, and Restored ends the loss, after which
 * presents count again.
 */
#include "platform/gpu_state.h"

#include <algorithm>

#include <set>

namespace gpu {

// States missing from the switch fall through to 0. The blend defaults, One and Zero with Add,
// replace the target with the source, so turning blending on alone changes nothing visible.
uint32_t DefaultRenderState(RenderState state, bool depthBuffer) {
  switch (state) {
    case RenderState::ZEnable: return depthBuffer ? 1 : 0;
    case RenderState::FillMode: return kFillSolid;
    case RenderState::ZWriteEnable: return 1;
    case RenderState::AlphaTestEnable: return 0;
    case RenderState::SrcBlend: return kBlendOne;
    case RenderState::DestBlend: return kBlendZero;
    case RenderState::CullMode: return kCullCCW;
    case RenderState::ZFunc: return kCmpLessEqual;
    case RenderState::AlphaRef: return 0;
    case RenderState::AlphaFunc: return kCmpAlways;
    case RenderState::AlphaBlendEnable: return 0;
    case RenderState::StencilEnable: return 0;
    case RenderState::Lighting: return 1;
    // A float travels in the integer state value as its raw bits, not as a converted number.
    case RenderState::PointSize: return 0x3F800000;  // 1.0f
    case RenderState::MultiSampleAntialias: return 1;
    case RenderState::ColorWriteEnable: return 0xF;
    case RenderState::BlendOp: return kBlendOpAdd;
    case RenderState::ScissorTestEnable: return 0;
    case RenderState::AdaptiveTessY: return 0;
    case RenderState::SeparateAlphaBlendEnable: return 0;
    case RenderState::SrcBlendAlpha: return kBlendOne;
    case RenderState::DestBlendAlpha: return kBlendZero;
    case RenderState::BlendOpAlpha: return kBlendOpAdd;
  }
  return 0;
}

uint32_t DefaultSamplerState(SamplerState state) {
  switch (state) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW: return kAddressWrap;
    case SamplerState::MagFilter:
    case SamplerState::MinFilter: return kFilterPoint;
    case SamplerState::MipFilter: return kFilterNone;
    case SamplerState::MaxAnisotropy: return 1;
    case SamplerState::BorderColor:
    case SamplerState::MipMapLodBias:
    // Zero has the same bits as an integer and as a float, so one return serves both kinds of
    // value.
    case SamplerState::MaxMipLevel: return 0;
  }
  return 0;
}

uint32_t DefaultTextureStageState(uint32_t stage, TextureStageState state) {
  switch (state) {
    // Only stage 0 starts active; every later stage is disabled until a caller sets its
    // operations.
    case TextureStageState::ColorOp: return stage == 0 ? kTopModulate : kTopDisable;
    case TextureStageState::AlphaOp: return stage == 0 ? kTopSelectArg1 : kTopDisable;
    case TextureStageState::ColorArg1:
    case TextureStageState::AlphaArg1: return kTaTexture;
    case TextureStageState::ColorArg2:
    case TextureStageState::AlphaArg2: return kTaCurrent;
  }
  return 0;
}

uint32_t BytesPerTexel(Format format) {
  switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R32F: return 4;
    case Format::V8U8: return 2;
    case Format::A8: return 1;
    default: return 0;
  }
}

bool HasStencil(Format f) {
  return f == Format::D24S8 || f == Format::D24X4S4 || f == Format::D15S1;
}

uint32_t VertexCountFor(PrimitiveType type, uint32_t n) {
  // Without this check the strip and fan formulas would give 1 or 2 vertices for an empty draw.
  // Otherwise 4 triangles need 12 vertices as a list but 6 as a strip or fan.
  if (n == 0) return 0;
  switch (type) {
    case PrimitiveType::PointList: return n;
    case PrimitiveType::LineList: return n * 2;
    case PrimitiveType::LineStrip: return n + 1;
    case PrimitiveType::TriangleList: return n * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return n + 2;
  }
  return 0;
}

uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  // Each side halves, rounding down, and stays at 1 while the other catches up: 5x3 goes to 2x1,
  // then 1x1, giving 3 levels.
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

bool IsValidDeclaration(const VertexElement* elements, size_t count) {
  if (!elements || count == 0) return false;
  std::set<int> locations;
  for (size_t i = 0; i < count; ++i) {
    // A negative location means the usage and index pair has no attribute slot. The set insert
    // fails on a location already taken, which catches two elements sharing one.
    int location = AttributeLocation(elements[i].usage, elements[i].usageIndex);
    if (location < 0 || elements[i].stream != 0 ||
        static_cast<uint8_t>(elements[i].type) > static_cast<uint8_t>(DeclType::UByte4N) ||
        !locations.insert(location).second)
      return false;
  }
  return true;
}

bool IsRectInside(const Rect& r, uint32_t width, uint32_t height) {
  // The right and bottom edges are exclusive, so right == width is allowed. Widening to 64 bits
  // keeps the signed edges from being compared as unsigned values.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= static_cast<int64_t>(width) && r.bottom <= static_cast<int64_t>(height);
}

Result CheckTextureLock(Pool pool, uint32_t usage, uint32_t flags, uint32_t width,
                        uint32_t height, const Rect* rect, Rect* covered) {
  // The checks run before anything is written, so a refused lock leaves *covered untouched.
  if (pool == Pool::Default && !(usage & kUsageDynamic)) return kErrInvalidCall;
  if ((flags & kLockDiscard) && !(usage & kUsageDynamic)) return kErrInvalidCall;
  if (rect && !IsRectInside(*rect, width, height)) return kErrInvalidCall;
  *covered = rect ? *rect : Rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return kOk;
}

void LostDeviceState::LoseOnPresents(int presents, int lostPolls) {
  m_losePresents = presents;
  m_lostPollsPlanned = lostPolls;
}

Result LostDeviceState::OnPresent() {
  // Presents made while lost return here uncounted, so they do not shift the points set by
  // LoseAtPresent and LoseEvery.
  if (m_lost) return kErrDeviceLost;
  ++m_presentCount;
  if (m_loseAtPresent > 0 && m_presentCount == static_cast<uint64_t>(m_loseAtPresent)) {
    // Taking the maximum merges coinciding triggers: if present 6 is both the chosen one and a
    // multiple of the period, the device is lost once, not twice.
    m_losePresents = std::max(m_losePresents, 1);
  }
  if (m_loseEvery > 0 && m_presentCount % static_cast<uint64_t>(m_loseEvery) == 0) {
    m_losePresents = std::max(m_losePresents, 1);
  }
  if (m_losePresents > 0) {
    --m_losePresents;
    m_lost = true;
    // Each loss starts a fresh countdown. After LoseOnPresents(1, 2), the next present fails, two
    // polls answer lost, and the third answers not reset.
    m_lostPollsLeft = m_lostPollsPlanned;
    return kErrDeviceLost;
  }
  return kOk;
}

Result LostDeviceState::Poll() {
  if (!m_lost) return kOk;
  if (m_lostPollsLeft > 0) {
    // Polling is what uses up the countdown, so MayReset stays false until the caller has polled
    // often enough.
    --m_lostPollsLeft;
    return kErrDeviceLost;
  }
  return kErrDeviceNotReset;
}

}  // namespace gpu
