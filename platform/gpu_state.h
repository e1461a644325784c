#pragma once
// The rules both devices (the GL device and the recording fake) share: the state a device
// starts with and returns to after every reset, format and lock rules, and the lost state.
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

// Whether a device is lost, and the losses tests and runs inject. A device gets lost only at a
// Present; it then stays lost until a Reset succeeds. Right after the loss TestCooperativeLevel
// may report "lost" a planned number of times (the device cannot be reset yet, Reset says
// lost too), then "not reset" (a Reset may now succeed).
class LostDeviceState {
 public:
  // The next `presents` presents report a lost device; after each such loss TestCooperativeLevel
  // reports it lost `lostPolls` times.
  void LoseOnPresents(int presents, int lostPolls);
  // The `present`-th present since the device was made (counting presents that reach the
  // check) reports a lost device once; 0 never.
  void LoseAtPresent(long present) { m_loseAtPresent = present; }
  // Every `period`-th present reports a lost device (counted as above); 0 never.
  void LoseEvery(long period) { m_loseEvery = period; }

  // Present's check, after its own call checks: kOk when the present may go on, or
  // kErrDeviceLost when the device is or has just become lost.
  Result OnPresent();
  // TestCooperativeLevel's answer: kOk, kErrDeviceLost or kErrDeviceNotReset.
  Result Poll();
  // Whether Reset may be tried: not while a lost device still reports "lost".
  bool MayReset() const { return !(m_lost && m_lostPollsLeft > 0); }
  // A Reset succeeded.
  void Restored() { m_lost = false; }
  bool IsLost() const { return m_lost; }

 private:
  bool m_lost = false;
  int m_losePresents = 0;
  int m_lostPollsPlanned = 0;
  int m_lostPollsLeft = 0;
  long m_loseAtPresent = 0;
  long m_loseEvery = 0;
  uint64_t m_presentCount = 0;
};

}  // namespace gpu
