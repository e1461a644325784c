// The fake device's definitions (see gpu_fake_device.h for what it keeps and injects).
// Sections, in this order, each under a ruled heading:
//   FakeCall, FakeRecorder     the call journal, counting and named failures to inject
//   FakeDevice                 surfaces and reset, scenes, states, bindings, draws with their
//                              index-range checks, shaders and their registers
//   FakeTexture                levels kept in memory, locks with their flags, dirty rectangles
//   Buffers                    vertex and index buffers with their locks
//   Declarations and shaders   vertex declarations and the shader objects' checked bytes
//   FakeDriver                 adapter answers from fields a test sets; device creation
#include "platform/gpu_fake_device.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu_shader_file.h"
#include "platform/gpu_state.h"

namespace gpu {

namespace {

// Widening to 64 bits keeps large unsigned arguments positive in the journal: the colour
// 0xFF000000 is recorded as 4278190080, not as a negative number.
int64_t I(uint32_t v) { return static_cast<int64_t>(v); }
template <typename E>
int64_t E_(E v) {
  return static_cast<int64_t>(static_cast<uint32_t>(v));
}

// A format counts as a texture format when BytesPerTexel gives it a size. CreateTexture and
// CheckDeviceFormat both ask here, so what the driver offers for plain textures agrees with what
// the device accepts.
bool IsTextureFormat(Format f) { return BytesPerTexel(f) != 0; }

// Grows into to the bounding box of both rectangles, which may take in texels that neither
// covered: {0,0,4,4} with {10,10,12,12} becomes {0,0,12,12}.
void UnionRect(Rect& into, const Rect& r) {
  // An empty rectangle has to be replaced, not merged. Otherwise {0,0,0,0} joined with
  // {10,10,20,20} would stretch back to the origin and give {0,0,20,20}.
  bool empty = !(into.right > into.left && into.bottom > into.top);
  if (empty) {
    into = r;
    return;
  }
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FakeCall, FakeRecorder

std::string FakeCall::ToString() const {
  // The text holds the name and the integers but not the floats or the object, so a BeginLayer
  // with divisor 2 reads "BeginLayer(2)" and a call without integers ends in "()".
  std::string s = name + "(";
  for (size_t i = 0; i < ints.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(ints[i]);
  }
  return s + ")";
}

// Calls that were made to fail are counted too, since Record journals them like the others.
size_t FakeRecorder::Count(const std::string& name) const {
  return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                           [&](const FakeCall& c) { return c.name == name; }));
}

// Returns copies in call order, so the result stays valid while more calls are recorded.
std::vector<FakeCall> FakeRecorder::Named(const std::string& name) const {
  std::vector<FakeCall> out;
  for (const FakeCall& c : m_calls)
    if (c.name == name) out.push_back(c);
  return out;
}

// Joins the names with single spaces in call order, which lets a test compare a whole sequence as
// one string.
std::string FakeRecorder::Names() const {
  std::string s;
  for (const FakeCall& c : m_calls) {
    if (!s.empty()) s += " ";
    s += c.name;
  }
  return s;
}

// Lets the next after calls of this name through and then fails count of them: FailNext("Present",
// 2, 1) passes the first Present and fails the second and third. A new plan replaces an older one
// for the same name. The name must match the journal's spelling, such as "Texture::LockRect".
void FakeRecorder::FailNext(const std::string& operation, int count, int after) {
  m_plans[operation] = Plan{after, count};
}

// Returns true when the caller should fail this call. The caller picks the error code, so the same
// plan can mean a lost device in one method and lack of memory in another.
bool FakeRecorder::Record(FakeCall call) {
  bool fail = false;
  auto it = m_plans.find(call.name);
  if (it != m_plans.end()) {
    // The calls to let through are used up before the calls to fail. A spent plan stays in the map
    // with both numbers at zero and has no more effect.
    if (it->second.after > 0) {
      --it->second.after;
    } else if (it->second.count > 0) {
      --it->second.count;
      fail = true;
    }
  }
  // The call is journalled whether or not it fails. The move comes last because the lookup above
  // still reads call.name.
  m_calls.push_back(std::move(call));
  return fail;
}

// ---------------------------------------------------------------------------------------------
// FakeDevice

FakeDevice::FakeDevice(const PresentParameters& params, DeviceType type, uint32_t behaviorFlags,
                       FakeRecorder* recorder)
    : m_recorder(recorder ? recorder : &m_ownRecorder),
      m_params(params),
      m_type(type),
      m_behaviorFlags(behaviorFlags) {
  // Each float register takes four floats, each bool register one int. The sizes are set here
  // once; ResetState later overwrites the values and keeps the sizes.
  m_vsF.assign(kVertexFloatRegisters * 4, 0.0f);
  m_psF.assign(kPixelFloatRegisters * 4, 0.0f);
  m_vsB.assign(kBoolRegisters, 0);
  m_psB.assign(kBoolRegisters, 0);
  ResetState();
  BuildSurfaces(params);
}

FakeDevice::~FakeDevice() {
  // Children may outlive the device, so each one is told to let go of it first. Their destructors
  // test the device pointer before they call back into it.
  for (FakeChild* child : m_children) child->DetachDevice();
  // This gives back the device's own reference; a surface that a caller still holds keeps the
  // caller's reference.
  if (m_renderTarget) m_renderTarget->Release();
  if (m_depthSurface) m_depthSurface->Release();
}

// Puts states, bindings and shader registers back to their starting values, for the constructor
// and for Reset. It leaves m_inScene alone, which is fine for Reset because that refuses to run
// inside a scene.
void FakeDevice::ResetState() {
  // Emptying the map is enough to restore the defaults, since the getters compute a default for
  // any state that has no entry.
  m_renderStates.clear();
  m_inLayer = false;
  m_samplerStates.clear();
  m_stageStates.clear();
  m_transforms.clear();
  // Bindings are plain pointers for which no reference was taken, so they are cleared without a
  // Release.
  m_textures.fill(nullptr);
  m_vs = nullptr;
  m_ps = nullptr;
  m_decl = nullptr;
  m_stream = nullptr;
  m_streamOffset = m_streamStride = 0;
  m_indices = nullptr;
  std::fill(m_vsF.begin(), m_vsF.end(), 0.0f);
  std::fill(m_psF.begin(), m_psF.end(), 0.0f);
  std::fill(m_vsB.begin(), m_vsB.end(), 0);
  std::fill(m_psB.begin(), m_psB.end(), 0);
}

// Present, TestCooperativeLevel and Reset all consult m_lostState, so the loss set up here shows
// in all three.
void FakeDevice::LoseOnPresent(int presents, int lostPolls) {
  m_lostState.LoseOnPresents(presents, lostPolls);
}

// Takes the device's own reference off each count. One GetRenderTarget that was not released
// leaves the target at two references, which gives 1 here and makes Reset refuse.
uint32_t FakeDevice::OutsideSurfaceReferences() const {
  uint32_t n = 0;
  if (m_renderTarget) n += m_renderTarget->References() - 1;
  if (m_depthSurface) n += m_depthSurface->References() - 1;
  return n;
}

// The cast relies on the shader coming from this device's CreateVertexShader. The returned
// reference is good as long as the shader lives.
const std::string& FakeDevice::SourceOf(const VertexShader* shader) {
  return static_cast<const FakeVertexShader*>(shader)->source;
}
const std::string& FakeDevice::SourceOf(const PixelShader* shader) {
  return static_cast<const FakePixelShader*>(shader)->source;
}

// The map holds just the states that were set. The default for the others depends on whether the
// current parameters ask for an automatic depth surface, so it can change with a Reset.
uint32_t FakeDevice::GetRenderStateValue(RenderState state) const {
  auto it = m_renderStates.find(static_cast<uint32_t>(state));
  return it != m_renderStates.end() ? it->second
                                    : DefaultRenderState(state, m_params.enableAutoDepthStencil);
}

// The sampler number is not checked here: one that SetSamplerState refuses has no entry and reads
// as the default.
uint32_t FakeDevice::GetSamplerStateValue(uint32_t sampler, SamplerState state) const {
  auto it = m_samplerStates.find({sampler, static_cast<uint32_t>(state)});
  return it != m_samplerStates.end() ? it->second : DefaultSamplerState(state);
}

// Unlike a sampler default, the default here depends on the stage as well as on the state.
uint32_t FakeDevice::GetTextureStageStateValue(uint32_t stage, TextureStageState state) const {
  auto it = m_stageStates.find({stage, static_cast<uint32_t>(state)});
  return it != m_stageStates.end() ? it->second : DefaultTextureStageState(stage, state);
}

// A sampler number without a slot reads as nullptr, the same as a slot with nothing bound.
Texture* FakeDevice::BoundTexture(uint32_t sampler) const {
  int slot = SamplerSlot(sampler);
  return slot < 0 ? nullptr : m_textures[static_cast<size_t>(slot)];
}

VertexBuffer* FakeDevice::StreamSource(uint32_t* offset, uint32_t* stride) const {
  if (offset) *offset = m_streamOffset;
  if (stride) *stride = m_streamStride;
  return m_stream;
}

// The identity is static so that the returned pointer stays valid after the call. A pointer to a
// transform that was set lasts until ResetState clears the map, and a later SetTransform of that
// type changes the values behind it.
const float* FakeDevice::Transform(TransformType type) const {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto it = m_transforms.find(static_cast<uint32_t>(type));
  return it != m_transforms.end() ? it->second.data() : kIdentity;
}

// Maps a sampler number to its place in m_textures: pixel samplers keep their number and the
// vertex texture sampler takes slot 4. The answer -1 means there is no such sampler, and callers
// must test for it before indexing.
int FakeDevice::SamplerSlot(uint32_t sampler) const {
  if (sampler < kMaxPixelSamplers) return static_cast<int>(sampler);
  if (sampler == kVertexTextureSampler0) return 4;
  return -1;
}

// The children's destructors call this so that no binding is left pointing at a dead object. The
// two pointers name the same instance through different base classes: m_children is keyed by
// child, while bindings are compared with object.
void FakeDevice::Forget(FakeChild* child, const Object* object) {
  m_children.erase(child);
  // The loop runs through all slots because one texture may be bound to several samplers.
  for (Texture*& t : m_textures)
    if (t == object) t = nullptr;
  if (m_vs == object) m_vs = nullptr;
  if (m_ps == object) m_ps = nullptr;
  if (m_decl == object) m_decl = nullptr;
  if (m_stream == object) m_stream = nullptr;
  if (m_indices == object) m_indices = nullptr;
}

// There is no result to return, so the call just leaves its mark in the journal.
void FakeDevice::ReleaseThread() { RecordCall({"ReleaseThread", {}, {}, nullptr}); }

Result FakeDevice::TestCooperativeLevel() {
  // An injected failure looks like a lost device but returns before Poll, so it leaves the real
  // lost state as it was.
  if (RecordCall({"TestCooperativeLevel", {}, {}, nullptr})) return kErrDeviceLost;
  return m_lostState.Poll();
}

// Every refusal comes before the first change, so a failed Reset leaves states, bindings and
// surfaces as they were.
Result FakeDevice::Reset(const PresentParameters& params) {
  if (RecordCall({"Reset",
                  {I(params.backBufferWidth), I(params.backBufferHeight),
                   E_(params.multiSampleType), I(params.multiSampleQuality),
                   params.windowed ? 1 : 0},
                  {},
                  nullptr}))
    return kErrInvalidCall;
  if (m_inScene) return kErrInvalidCall;
  if (!m_lostState.MayReset()) return kErrDeviceLost;
  // Default-pool textures and buffers, and surfaces handed out by the getters, must be released
  // before a Reset. Shaders, declarations and system-memory resources are not counted and may stay
  // alive.
  if (m_liveDefault > 0 || OutsideSurfaceReferences() > 0) return kErrInvalidCall;
  ResetState();
  BuildSurfaces(params);
  // The lost state is ended after the surfaces have been rebuilt, and m_resets counts just the
  // resets that went through.
  m_lostState.Restored();
  ++m_resets;
  return kOk;
}

// Stores the parameters and makes new surfaces and pixels from them. Both the constructor and
// Reset come through here, so the old surface pointers may be null.
void FakeDevice::BuildSurfaces(const PresentParameters& params) {
  m_params = params;
  // A zero size is raised to one so that the back buffer has at least one pixel: 0 by 600 becomes
  // 1 by 600, which is also what ReadBackBuffer then reports.
  if (m_params.backBufferWidth == 0) m_params.backBufferWidth = 1;
  if (m_params.backBufferHeight == 0) m_params.backBufferHeight = 1;
  if (m_renderTarget) m_renderTarget->Release();
  if (m_depthSurface) m_depthSurface->Release();
  SurfaceDesc rt;
  rt.format = m_params.backBufferFormat;
  rt.usage = kUsageRenderTarget;
  rt.multiSample = m_params.multiSampleType;
  rt.multiSampleQuality = m_params.multiSampleQuality;
  rt.width = m_params.backBufferWidth;
  rt.height = m_params.backBufferHeight;
  m_renderTarget = new FakeSurface(rt);
  // The old depth surface was released above, so the pointer must be cleared here in case the new
  // parameters ask for none.
  m_depthSurface = nullptr;
  if (m_params.enableAutoDepthStencil) {
    // Starting from the target's description keeps size and multisampling equal on both surfaces;
    // format and usage are all that differ.
    SurfaceDesc ds = rt;
    ds.format = m_params.autoDepthStencilFormat;
    ds.usage = kUsageDepthStencil;
    m_depthSurface = new FakeSurface(ds);
  }
  // The cast comes before the multiplication so that the product is worked out in size_t. The
  // pixels start as opaque black.
  m_backBuffer.assign(static_cast<size_t>(m_params.backBufferWidth) * m_params.backBufferHeight,
                      0xFF000000u);
}

// Fills the stored pixels when the target flag is set. Depth and stencil values go no further than
// the journal, because the fake keeps no depth contents.
Result FakeDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  if (RecordCall({"Clear", {I(flags), I(color), I(stencil)}, {z}, nullptr})) return kErrInvalidCall;
  if (m_inLayer) return kErrInvalidCall;
  // These checks come before the fill, so a clear that asks for target and depth together changes
  // no pixel when there is no depth surface.
  if ((flags & (kClearZBuffer | kClearStencil)) && !m_depthSurface) return kErrInvalidCall;
  // A depth surface alone is not enough for a stencil clear: its format must have stencil bits as
  // well.
  if ((flags & kClearStencil) && !HasStencil(m_params.autoDepthStencilFormat))
    return kErrInvalidCall;
  // Alpha is forced to opaque, so the colour 0x00112233 is stored as 0xFF112233.
  if (flags & kClearTarget) std::fill(m_backBuffer.begin(), m_backBuffer.end(), color | 0xFF000000u);
  return kOk;
}

Result FakeDevice::BeginScene() {
  if (RecordCall({"BeginScene", {}, {}, nullptr})) return kErrInvalidCall;
  // Scenes do not nest: a second BeginScene fails and leaves the first one open.
  if (m_inScene) return kErrInvalidCall;
  m_inScene = true;
  return kOk;
}

Result FakeDevice::EndScene() {
  if (RecordCall({"EndScene", {}, {}, nullptr})) return kErrInvalidCall;
  if (!m_inScene) return kErrInvalidCall;
  m_inScene = false;
  return kOk;
}

Result FakeDevice::Present() {
  // An injected failure gives kErrFail, not kErrDeviceLost, so a test can tell an ordinary failure
  // from the loss set up with LoseOnPresent.
  if (RecordCall({"Present", {}, {}, nullptr})) return kErrFail;
  if (m_inScene) return kErrInvalidCall;
  // EndScene does not look at layers, so one that is still open is dropped here, even when the
  // next step reports the device lost.
  m_inLayer = false;
  if (m_lostState.OnPresent() != kOk) return kErrDeviceLost;
  // Counts successful presents; those refused or lost have already returned.
  ++m_presents;
  return kOk;
}

// The fake draws nothing, so a layer only keeps the rules of when one may open and close.
Result FakeDevice::BeginLayer(uint32_t divisor) {
  if (RecordCall({"BeginLayer", {I(divisor)}, {}, nullptr})) return kErrInvalidCall;
  // A layer needs an open scene and cannot be opened inside another layer.
  if (!m_inScene || m_inLayer || divisor == 0) return kErrInvalidCall;
  m_inLayer = true;
  return kOk;
}

Result FakeDevice::EndLayer(const Rect* rects, uint32_t count) {
  // A null list is journalled as -1, which tells it apart from a list with zero rectangles.
  if (RecordCall({"EndLayer", {rects ? I(count) : -1}, {}, nullptr})) return kErrInvalidCall;
  if (!m_inLayer) return kErrInvalidCall;
  m_inLayer = false;
  return kOk;
}

// The caller gets a reference of its own and must release it, or the next Reset is refused. Index
// 0 is the one target there is.
Result FakeDevice::GetRenderTarget(uint32_t index, Surface** surface) {
  if (RecordCall({"GetRenderTarget", {I(index)}, {}, nullptr})) return kErrInvalidCall;
  if (!surface || index != 0 || !m_renderTarget) return kErrInvalidCall;
  m_renderTarget->AddRef();
  *surface = m_renderTarget;
  return kOk;
}

Result FakeDevice::GetDepthStencilSurface(Surface** surface) {
  if (RecordCall({"GetDepthStencilSurface", {}, {}, nullptr})) return kErrInvalidCall;
  if (!surface) return kErrInvalidCall;
  // A device made without a depth surface answers with a code of its own, so callers can tell this
  // from a bad argument.
  if (!m_depthSurface) return kErrNotAvailable;
  m_depthSurface->AddRef();
  *surface = m_depthSurface;
  return kOk;
}

// Either output may be null when the caller does not need it. The call is not journalled.
Result FakeDevice::GetCreationParameters(DeviceType* type, uint32_t* behaviorFlags) {
  if (type) *type = m_type;
  if (behaviorFlags) *behaviorFlags = m_behaviorFlags;
  return kOk;
}

// The value is stored as given. Setting the value a state already has is journalled too, so a test
// can count redundant calls.
Result FakeDevice::SetRenderState(RenderState state, uint32_t value) {
  if (RecordCall({"SetRenderState", {E_(state), I(value)}, {}, nullptr})) return kErrInvalidCall;
  m_renderStates[static_cast<uint32_t>(state)] = value;
  return kOk;
}

// Reading a state back is not journalled, and it returns the default for a state that was not set.
Result FakeDevice::GetRenderState(RenderState state, uint32_t* value) {
  if (!value) return kErrInvalidCall;
  *value = GetRenderStateValue(state);
  return kOk;
}

Result FakeDevice::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) {
  if (RecordCall({"SetSamplerState", {I(sampler), E_(state), I(value)}, {}, nullptr}))
    return kErrInvalidCall;
  // A refused sampler still shows in the journal, but its value does not reach the state map.
  if (SamplerSlot(sampler) < 0) return kErrInvalidCall;
  m_samplerStates[{sampler, static_cast<uint32_t>(state)}] = value;
  return kOk;
}

Result FakeDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
  if (RecordCall({"SetTextureStageState", {I(stage), E_(state), I(value)}, {}, nullptr}))
    return kErrInvalidCall;
  // Stages 0 to 7 are accepted.
  if (stage >= 8) return kErrInvalidCall;
  m_stageStates[{stage, static_cast<uint32_t>(state)}] = value;
  return kOk;
}

Result FakeDevice::SetTransform(TransformType type, const float* matrix) {
  // This test must come before the recording, which copies sixteen floats from the pointer. A null
  // matrix therefore leaves no journal entry and uses up no planned failure.
  if (!matrix) return kErrInvalidCall;
  if (RecordCall({"SetTransform", {E_(type)}, std::vector<float>(matrix, matrix + 16), nullptr}))
    return kErrInvalidCall;
  std::array<float, 16> m;
  std::copy(matrix, matrix + 16, m.begin());
  m_transforms[static_cast<uint32_t>(type)] = m;
  return kOk;
}

// Binds without taking a reference; Forget clears the slot if the texture dies while bound. A null
// texture empties the slot.
Result FakeDevice::SetTexture(uint32_t sampler, Texture* texture) {
  if (RecordCall({"SetTexture", {I(sampler)}, {}, texture})) return kErrInvalidCall;
  int slot = SamplerSlot(sampler);
  if (slot < 0) return kErrInvalidCall;
  // Just default-pool textures can be bound. A system-memory texture serves as a source for
  // UpdateTexture instead.
  if (texture && static_cast<FakeTexture*>(texture)->GetPool() != Pool::Default)
    return kErrInvalidCall;
  m_textures[static_cast<size_t>(slot)] = texture;
  return kOk;
}

Result FakeDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Texture** texture) {
  // An injected failure appears as a lack of video memory, which exercises the caller's handling
  // of that case.
  if (RecordCall({"CreateTexture",
                  {I(width), I(height), I(levels), I(usage), E_(format), E_(pool)},
                  {},
                  nullptr}))
    return kErrOutOfVideoMemory;
  if (!texture || width == 0 || height == 0 || !IsTextureFormat(format) || pool == Pool::Managed)
    return kErrInvalidCall;
  if ((usage & kUsageAutoGenMipmap) && pool != Pool::Default) return kErrInvalidCall;
  // A count of 0 passes this test and asks for the full chain of levels, which the FakeTexture
  // constructor works out.
  if (levels > FullMipCount(width, height)) return kErrInvalidCall;
  *texture = new FakeTexture(this, width, height, levels, usage, format, pool);
  return kOk;
}

// Copies the source's dirty rectangle to the same place in the destination and then marks the
// source as up to date.
Result FakeDevice::UpdateTexture(Texture* source, Texture* destination) {
  if (RecordCall({"UpdateTexture", {}, {}, source})) return kErrInvalidCall;
  auto* src = static_cast<FakeTexture*>(source);
  auto* dst = static_cast<FakeTexture*>(destination);
  // Uploads go one way, from system memory to the default pool.
  if (!src || !dst || src->GetPool() != Pool::SystemMem || dst->GetPool() != Pool::Default)
    return kErrInvalidCall;
  if (src->GetFormat() != dst->GetFormat() || src->Width() != dst->Width() ||
      src->Height() != dst->Height() || src->IsLocked() || dst->IsLocked())
    return kErrInvalidCall;
  // With nothing changed since the last upload this succeeds without copying, and the
  // destination's row count stays as it was.
  if (!src->IsDirty()) return kOk;
  const Rect r = src->DirtyRect();
  const uint32_t bpp = src->BytesPerTexel();
  const size_t rowBytes = static_cast<size_t>(r.right - r.left) * bpp;
  // Rows are copied one by one, since each side has its own pitch and a pitch may include padding.
  // For the rectangle {2,1,6,3} with 4 bytes a texel and a pitch of 64, the first row starts at
  // byte 72 and each of the two rows copies 16 bytes.
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* from = src->Bytes().data() + static_cast<size_t>(y) * src->Pitch() +
                          static_cast<size_t>(r.left) * bpp;
    uint8_t* to = dst->MutableBytes().data() + static_cast<size_t>(y) * dst->Pitch() +
                  static_cast<size_t>(r.left) * bpp;
    std::memcpy(to, from, rowBytes);
  }
  // The running row count lets a test measure how much was really uploaded.
  dst->AddRowsUploaded(static_cast<uint64_t>(r.bottom - r.top));
  // The dirty area is cleared after the copy, so an update refused above keeps it for the next
  // attempt.
  src->ClearDirty();
  return kOk;
}

Result FakeDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool,
                                      VertexBuffer** buffer) {
  if (RecordCall({"CreateVertexBuffer", {I(length), I(usage), E_(pool)}, {}, nullptr}))
    return kErrOutOfVideoMemory;
  // The usage is not checked here; it matters later, when Lock accepts the discard and
  // no-overwrite flags for dynamic buffers alone.
  if (!buffer || length == 0 || pool == Pool::Managed) return kErrInvalidCall;
  *buffer = new FakeVertexBuffer(this, length, usage, pool);
  return kOk;
}

Result FakeDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IndexBuffer** buffer) {
  if (RecordCall({"CreateIndexBuffer", {I(length), I(usage), E_(format), E_(pool)}, {}, nullptr}))
    return kErrOutOfVideoMemory;
  if (!buffer || length == 0 || pool == Pool::Managed) return kErrInvalidCall;
  // The indexed draw takes its index size, 2 or 4 bytes, from this format, so no other format may
  // get in.
  if (format != Format::Index16 && format != Format::Index32) return kErrInvalidCall;
  *buffer = new FakeIndexBuffer(this, length, usage, format, pool);
  return kOk;
}

Result FakeDevice::CreateVertexDeclaration(const VertexElement* elements, size_t count,
                                           VertexDeclaration** declaration) {
  if (RecordCall({"CreateVertexDeclaration", {static_cast<int64_t>(count)}, {}, nullptr}))
    return kErrOutOfMemory;
  // The elements are checked before they are copied. The declaration keeps its own copy, so the
  // caller's array need not outlive the call.
  if (!declaration || !IsValidDeclaration(elements, count)) return kErrInvalidCall;
  *declaration = new FakeVertexDeclaration(this, std::vector<VertexElement>(elements, elements + count));
  return kOk;
}

Result FakeDevice::SetVertexDeclaration(VertexDeclaration* declaration) {
  if (RecordCall({"SetVertexDeclaration", {}, {}, declaration})) return kErrInvalidCall;
  // No reference is taken; null unbinds, and draws then fail.
  m_decl = declaration;
  return kOk;
}

Result FakeDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) {
  if (RecordCall({"SetStreamSource", {I(stream), I(offset), I(stride)}, {}, buffer}))
    return kErrInvalidCall;
  // The fake has a single stream. Offset and stride are stored unchecked, and the draws test them
  // against the buffer that is bound at that time.
  if (stream != 0) return kErrInvalidCall;
  m_stream = buffer;
  m_streamOffset = offset;
  m_streamStride = stride;
  return kOk;
}

Result FakeDevice::SetIndices(IndexBuffer* buffer) {
  if (RecordCall({"SetIndices", {}, {}, buffer})) return kErrInvalidCall;
  m_indices = buffer;
  return kOk;
}

namespace {
// Gives the bytes one vertex element takes up, which the indexed draw uses to check that each
// element ends within the stride.
uint32_t DeclTypeSize(DeclType t) {
  switch (t) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::Color:
    case DeclType::UByte4:
    case DeclType::Short2:
    case DeclType::UByte4N: return 4;
    case DeclType::Short4: return 8;
  }
  // Reached just for a value outside the listed types, which then counts as zero bytes.
  return 0;
}
}  // namespace

// Nothing is drawn. The call checks that every index and vertex it would read lies inside the
// bound buffers, and any miss fails the whole draw.
Result FakeDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t numVertices, uint32_t startIndex,
                                        uint32_t primitiveCount) {
  if (RecordCall({"DrawIndexedPrimitive",
                  {E_(type), baseVertex, I(minIndex), I(numVertices), I(startIndex),
                   I(primitiveCount)},
                  {},
                  nullptr}))
    return kErrInvalidCall;
  // Shaders are not among the things required here. The stride test also protects the division
  // further down.
  if (!m_inScene || !m_decl || !m_stream || !m_indices || m_streamStride == 0 ||
      primitiveCount == 0)
    return kErrInvalidCall;
  // A Float3 at offset 12 ends at byte 24, so it needs a stride of at least 24.
  for (const VertexElement& e : m_decl->Elements())
    if (e.offset + DeclTypeSize(e.type) > m_streamStride) return kErrInvalidCall;
  auto* ib = static_cast<FakeIndexBuffer*>(m_indices);
  auto* vb = static_cast<FakeVertexBuffer*>(m_stream);
  if (ib->IsLocked() || vb->IsLocked()) return kErrInvalidCall;
  const uint32_t indexSize = ib->GetFormat() == Format::Index32 ? 4 : 2;
  const uint64_t count = VertexCountFor(type, primitiveCount);
  // The sum is taken in 64 bits so that a large startIndex cannot wrap round and pass. Six 16-bit
  // indices from startIndex 6 need (6 + 6) * 2 = 24 bytes.
  if ((static_cast<uint64_t>(startIndex) + count) * indexSize > ib->Bytes().size())
    return kErrInvalidCall;
  const uint64_t vbBytes = vb->Bytes().size();
  // Counts the whole vertices that fit after the offset: 1000 bytes with offset 40 and stride 32
  // give 30. An offset at or past the end gives 0, where a plain subtraction would wrap to a huge
  // number.
  const uint64_t vertices = vbBytes > m_streamOffset ? (vbBytes - m_streamOffset) / m_streamStride : 0;
  for (uint64_t i = 0; i < count; ++i) {
    // A 16-bit index fills just two of the four bytes, so the rest must start at zero.
    uint32_t index = 0;
    std::memcpy(&index, ib->Bytes().data() + (startIndex + i) * indexSize, indexSize);
    // The sum is signed and 64 bits wide because baseVertex may be negative: index 3 with base -5
    // gives -2, which is refused rather than wrapped.
    int64_t v = static_cast<int64_t>(index) + baseVertex;
    if (v < 0 || static_cast<uint64_t>(v) >= vertices) return kErrInvalidCall;
  }
  return kOk;
}

Result FakeDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  if (RecordCall({"DrawPrimitive", {E_(type), I(startVertex), I(primitiveCount)}, {}, nullptr}))
    return kErrInvalidCall;
  if (!m_inScene || !m_decl || !m_stream || m_streamStride == 0 || primitiveCount == 0)
    return kErrInvalidCall;
  auto* vb = static_cast<FakeVertexBuffer*>(m_stream);
  if (vb->IsLocked()) return kErrInvalidCall;
  const uint64_t vbBytes = vb->Bytes().size();
  const uint64_t vertices = vbBytes > m_streamOffset ? (vbBytes - m_streamOffset) / m_streamStride : 0;
  // With room for 30 vertices, a start at 28 that needs three more reaches 31 and is refused.
  if (static_cast<uint64_t>(startVertex) + VertexCountFor(type, primitiveCount) > vertices)
    return kErrInvalidCall;
  return kOk;
}

Result FakeDevice::CreateVertexShader(const void* bytes, size_t size, VertexShader** shader) {
  if (RecordCall({"CreateVertexShader", {static_cast<int64_t>(size)}, {}, nullptr}))
    return kErrInvalidCall;
  std::string source;
  // The parser is told which stage to expect and hands back the source text, which the shader
  // object keeps for SourceOf.
  if (!shader || !ParseShaderFile(bytes, size, ShaderStage::Vertex, &source)) return kErrInvalidCall;
  *shader = new FakeVertexShader(this, std::move(source));
  return kOk;
}

Result FakeDevice::CreatePixelShader(const void* bytes, size_t size, PixelShader** shader) {
  if (RecordCall({"CreatePixelShader", {static_cast<int64_t>(size)}, {}, nullptr}))
    return kErrInvalidCall;
  std::string source;
  if (!shader || !ParseShaderFile(bytes, size, ShaderStage::Pixel, &source)) return kErrInvalidCall;
  *shader = new FakePixelShader(this, std::move(source));
  return kOk;
}

Result FakeDevice::SetVertexShader(VertexShader* shader) {
  if (RecordCall({"SetVertexShader", {}, {}, shader})) return kErrInvalidCall;
  // Null is accepted and leaves no vertex shader bound. As with textures, no reference is taken.
  m_vs = shader;
  return kOk;
}

Result FakeDevice::SetPixelShader(PixelShader* shader) {
  if (RecordCall({"SetPixelShader", {}, {}, shader})) return kErrInvalidCall;
  m_ps = shader;
  return kOk;
}

Result FakeDevice::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) {
  // The values are copied into the journal before the range check, so a null pointer has to be
  // turned away first.
  if (!values) return kErrInvalidCall;
  if (RecordCall({"SetVertexShaderConstantF", {I(start), I(count)},
                  std::vector<float>(values, values + count * 4), nullptr}))
    return kErrInvalidCall;
  // Adding in 64 bits keeps a start near the top of the 32-bit range from wrapping to a small
  // number. A call refused here is in the journal, but the registers keep their old values.
  if (static_cast<uint64_t>(start) + count > kVertexFloatRegisters) return kErrInvalidCall;
  // Both start and count are in registers of four floats: start 10 with count 2 writes floats 40
  // to 47.
  std::copy(values, values + count * 4, m_vsF.begin() + start * 4);
  return kOk;
}

Result FakeDevice::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) {
  if (!values) return kErrInvalidCall;
  if (RecordCall({"SetPixelShaderConstantF", {I(start), I(count)},
                  std::vector<float>(values, values + count * 4), nullptr}))
    return kErrInvalidCall;
  // The same check as for vertex constants, but against the pixel stage's own register count.
  if (static_cast<uint64_t>(start) + count > kPixelFloatRegisters) return kErrInvalidCall;
  std::copy(values, values + count * 4, m_psF.begin() + start * 4);
  return kOk;
}

Result FakeDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
  if (!values) return kErrInvalidCall;
  FakeCall call{"SetVertexShaderConstantB", {I(start), I(count)}, {}, nullptr};
  // The values follow start and count among the integers, so ToString shows them: values 1 and 0
  // from register 2 read "SetVertexShaderConstantB(2,2,1,0)".
  for (uint32_t i = 0; i < count; ++i) call.ints.push_back(values[i]);
  if (RecordCall(std::move(call))) return kErrInvalidCall;
  if (static_cast<uint64_t>(start) + count > kBoolRegisters) return kErrInvalidCall;
  // A bool register is a single int, so unlike the float registers start needs no scaling.
  std::copy(values, values + count, m_vsB.begin() + start);
  return kOk;
}

Result FakeDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
  if (!values) return kErrInvalidCall;
  FakeCall call{"SetPixelShaderConstantB", {I(start), I(count)}, {}, nullptr};
  for (uint32_t i = 0; i < count; ++i) call.ints.push_back(values[i]);
  if (RecordCall(std::move(call))) return kErrInvalidCall;
  if (static_cast<uint64_t>(start) + count > kBoolRegisters) return kErrInvalidCall;
  std::copy(values, values + count, m_psB.begin() + start);
  return kOk;
}

// Returns a copy of the pixels, row after row without padding. Draws do not touch them, so they
// hold the colour of the last successful target clear, or opaque black if there was none since the
// surfaces were built.
Result FakeDevice::ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width,
                                  uint32_t* height) {
  if (RecordCall({"ReadBackBuffer", {}, {}, nullptr})) return kErrFail;
  if (!pixels || !width || !height) return kErrInvalidCall;
  *pixels = m_backBuffer;
  *width = m_params.backBufferWidth;
  *height = m_params.backBufferHeight;
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// FakeTexture

FakeTexture::FakeTexture(FakeDevice* device, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, Format format, Pool pool)
    : m_device(device), m_usage(usage), m_format(format), m_pool(pool) {
  // A texture that makes its own mipmaps shows only its top level.
  uint32_t count = (usage & kUsageAutoGenMipmap) ? 1 : levels == 0 ? FullMipCount(width, height) : levels;
  // Each level halves the one before, and neither side goes below one: 8 by 2 is followed by 4 by
  // 1, 2 by 1 and 1 by 1.
  uint32_t w = width, h = height;
  for (uint32_t i = 0; i < count; ++i) {
    Level level;
    level.width = w;
    level.height = h;
    // The device can add padding to each row. Code that assumes rows are packed and ignores the
    // returned pitch then puts its texels in the wrong place, where a test can see it.
    level.pitch = w * gpu::BytesPerTexel(format) + device->PitchPadding();
    level.bytes.assign(static_cast<size_t>(level.pitch) * h, 0);
    m_levels.push_back(std::move(level));
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  // Adopting lets the device detach this texture if it is destroyed first. The default-pool count
  // is what makes Reset refuse while the texture lives.
  device->Adopt(this);
  if (pool == Pool::Default) device->OnDefaultPoolCreated();
}

FakeTexture::~FakeTexture() {
  // Without a device there is nobody left to tell. Otherwise the pool count is given back and
  // every binding to this texture is cleared.
  if (!m_device) return;
  if (m_pool == Pool::Default) m_device->OnDefaultPoolFreed();
  m_device->Forget(this, this);
}

uint32_t FakeTexture::BytesPerTexel() const { return gpu::BytesPerTexel(m_format); }

// Width and height are those of the requested level; format, usage and pool are shared by all
// levels.
Result FakeTexture::GetLevelDesc(uint32_t level, SurfaceDesc* desc) {
  if (!desc || level >= m_levels.size()) return kErrInvalidCall;
  desc->format = m_format;
  desc->type = ResourceType::Surface;
  desc->usage = m_usage;
  desc->pool = m_pool;
  desc->width = m_levels[level].width;
  desc->height = m_levels[level].height;
  return kOk;
}

Result FakeTexture::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
  FakeCall call{"Texture::LockRect", {I(level), I(flags)}, {}, this};
  // The edges are added when a rectangle is given, so the journal shows partial locks apart from
  // locks of the whole level.
  if (rect) call.ints.insert(call.ints.end(), {rect->left, rect->top, rect->right, rect->bottom});
  // A texture that has outlived its device can still be locked, but nothing is journalled and no
  // failure can be injected.
  if (m_device && m_device->RecordCall(std::move(call))) return kErrInvalidCall;
  if (!locked || level >= m_levels.size()) return kErrInvalidCall;
  Level& l = m_levels[level];
  // A level can be locked once at a time, while different levels may be locked together.
  if (l.locked) return kErrInvalidCall;
  Rect r;
  // The check also fills r with the area to lock, which the address and the dirty rectangle below
  // are taken from.
  if (CheckTextureLock(m_pool, m_usage, flags, l.width, l.height, rect, &r) != kOk)
    return kErrInvalidCall;
  // The flag is set after all checks, so a refused lock needs no unlock.
  l.locked = true;
  locked->pitch = static_cast<int32_t>(l.pitch);
  // Points at the first texel of the area: top 2 and left 3 with a pitch of 64 and 4 bytes a texel
  // give byte 140.
  locked->bits = l.bytes.data() + static_cast<size_t>(r.top) * l.pitch +
                 static_cast<size_t>(r.left) * BytesPerTexel();
  // The area is marked dirty at the lock, not at the unlock, and for level 0 alone. After a lock
  // with kLockNoDirtyUpdate the caller must use AddDirtyRect, or UpdateTexture will not know of
  // the change.
  if (level == 0 && !(flags & (kLockReadOnly | kLockNoDirtyUpdate))) UnionRect(m_dirty, r);
  return kOk;
}

Result FakeTexture::UnlockRect(uint32_t level) {
  if (m_device && m_device->RecordCall({"Texture::UnlockRect", {I(level)}, {}, this}))
    return kErrInvalidCall;
  // Unlocking a level that is not locked is an error, so unpaired calls show up in tests.
  if (level >= m_levels.size() || !m_levels[level].locked) return kErrInvalidCall;
  m_levels[level].locked = false;
  return kOk;
}

Result FakeTexture::AddDirtyRect(const Rect* rect) {
  FakeCall call{"Texture::AddDirtyRect", {}, {}, this};
  if (rect) call.ints = {rect->left, rect->top, rect->right, rect->bottom};
  if (m_device && m_device->RecordCall(std::move(call))) return kErrInvalidCall;
  Rect whole{0, 0, static_cast<int32_t>(m_levels[0].width), static_cast<int32_t>(m_levels[0].height)};
  // No rectangle means that the whole top level has changed.
  if (!rect) {
    m_dirty = whole;
    return kOk;
  }
  // A rectangle that reaches outside is refused, not clipped. UpdateTexture copies the dirty area
  // without further checks and relies on this.
  if (!IsRectInside(*rect, m_levels[0].width, m_levels[0].height)) return kErrInvalidCall;
  UnionRect(m_dirty, *rect);
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Buffers

FakeBufferCore::FakeBufferCore(FakeDevice* device, const char* kind, uint32_t length,
                               uint32_t usage, Format format, Pool pool, ResourceType type)
    : bytes(length, 0), device(device), kind(kind) {
  desc.format = format;
  desc.type = type;
  desc.usage = usage;
  desc.pool = pool;
  desc.size = length;
  // Counted like a default-pool texture, so a live buffer of this pool blocks Reset; Free gives
  // the count back.
  if (pool == Pool::Default) device->OnDefaultPoolCreated();
}

// The core belongs to a buffer object, and child and object name that buffer so that the device
// can drop it from its list and its bindings. Without a device there is nothing to undo.
void FakeBufferCore::Free(FakeChild* child, const Object* object) {
  if (!device) return;
  if (desc.pool == Pool::Default) device->OnDefaultPoolFreed();
  device->Forget(child, object);
}

Result FakeBufferCore::Lock(const void* self, uint32_t offset, uint32_t size, void** data,
                            uint32_t flags) {
  // Buffer locks are journalled on request. When that is switched off, the recorder is not asked
  // at all, so a failure planned for a lock has no effect.
  if (device && device->RecordsBufferLocks() &&
      device->RecordCall({kind + "::Lock", {I(offset), I(size), I(flags)}, {}, self}))
    return kErrInvalidCall;
  if (!data || locked) return kErrInvalidCall;
  // Discard and no-overwrite are promises about streaming data and are accepted for dynamic
  // buffers alone.
  if ((flags & (kLockDiscard | kLockNoOverwrite)) && !(desc.usage & kUsageDynamic))
    return kErrInvalidCall;
  // Reading contents that the same lock throws away makes no sense, so the pair is refused.
  if ((flags & kLockReadOnly) && (flags & kLockDiscard)) return kErrInvalidCall;
  // Size 0 means up to the end: offset 40 in a buffer of 100 bytes locks 60. An offset at or past
  // the end leaves the size at 0, which the next check refuses.
  if (size == 0) size = offset < desc.size ? desc.size - offset : 0;
  if (static_cast<uint64_t>(offset) + size > desc.size || size == 0) return kErrInvalidCall;
  // After a discard the old contents are gone; make that visible to code that still reads them.
  if (flags & kLockDiscard) std::fill(bytes.begin(), bytes.end(), uint8_t{0xCD});
  locked = true;
  // Kept for successful locks, so a test can see the flags even when locks are not journalled.
  lastLockFlags = flags;
  *data = bytes.data() + offset;
  return kOk;
}

Result FakeBufferCore::Unlock(const void* self) {
  if (device && device->RecordsBufferLocks() &&
      device->RecordCall({kind + "::Unlock", {}, {}, self})) return kErrInvalidCall;
  // An unlock must pair with a lock; until it comes, draws from this buffer are refused.
  if (!locked) return kErrInvalidCall;
  locked = false;
  return kOk;
}

Result FakeBufferCore::GetDesc(BufferDesc* out) const {
  if (!out) return kErrInvalidCall;
  *out = desc;
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Declarations and shaders

FakeVertexDeclaration::FakeVertexDeclaration(FakeDevice* device, std::vector<VertexElement> elements)
    : m_device(device), m_elements(std::move(elements)) {
  // Adopt and Forget pair up over the object's life. A declaration has no pool, so it does not
  // hold up a Reset.
  device->Adopt(this);
}
FakeVertexDeclaration::~FakeVertexDeclaration() {
  if (m_device) m_device->Forget(this, this);
}

FakeVertexShader::FakeVertexShader(FakeDevice* device, std::string src)
    : source(std::move(src)), m_device(device) {
  device->Adopt(this);
}
FakeVertexShader::~FakeVertexShader() {
  // Forget also unbinds this shader if it is still the current one, so the device does not keep a
  // dead pointer.
  if (m_device) m_device->Forget(this, this);
}

FakePixelShader::FakePixelShader(FakeDevice* device, std::string src)
    : source(std::move(src)), m_device(device) {
  device->Adopt(this);
}
FakePixelShader::~FakePixelShader() {
  if (m_device) m_device->Forget(this, this);
}

// ---------------------------------------------------------------------------------------------
// FakeDriver

FakeDriver::FakeDriver() {
  identifier.driver = "fake-gpu";
  identifier.description = "Fake GPU";
  // Each word packs two 16-bit parts. The four parts 1, 2, 3 and 4 all differ, so code that swaps
  // halves or words gives a visibly wrong version.
  identifier.driverVersionHigh = (1u << 16) | 2u;
  identifier.driverVersionLow = (3u << 16) | 4u;
  identifier.vendorId = 0x10DE;
  displayMode = {1920, 1080, 60, Format::X8R8G8B8};
  // The current display mode is the one mode listed until a test adds more.
  modes = {displayMode};
  hardwareCaps.deviceType = DeviceType::Hardware;
  hardwareCaps.caps2 = kCaps2CanAutoGenMipmap;
  hardwareCaps.maxTextureWidth = hardwareCaps.maxTextureHeight = 8192;
  hardwareCaps.maxAnisotropy = 16;
  hardwareCaps.vertexShaderVersion = ShaderVersion(3, 0);
  hardwareCaps.pixelShaderVersion = ShaderVersion(3, 0);
  hardwareCaps.maxVertexShaderConst = kVertexFloatRegisters;
  hardwareCaps.maxSimultaneousTextures = 4;
  // The copy must come after the hardware fields are filled in, so that both sets agree in
  // everything but the device type.
  referenceCaps = hardwareCaps;
  referenceCaps.deviceType = DeviceType::Reference;
  // The two sets answer different queries, CheckDeviceFormat and CheckDepthStencilMatch, so a test
  // can offer a depth format and still refuse to match it.
  depthFormats = {Format::D24S8, Format::D16};
  depthMatches = {Format::D24S8, Format::D16};
  for (Format f : {Format::X8R8G8B8, Format::D24S8, Format::D16}) {
    // The key is a format with a multisample type, the value its number of quality levels. A pair
    // with no entry is reported as unavailable.
    multiSample[{f, 1}] = 4;
    for (uint32_t n : {2u, 4u, 8u}) multiSample[{f, n}] = 1;
  }
  vertexTextureFormats = {Format::A8R8G8B8, Format::R32F};
}

Result FakeDriver::GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) {
  m_recorder.Record({"GetAdapterIdentifier", {I(adapter)}, {}, nullptr});
  if (!out || adapter != 0) return kErrInvalidCall;
  // A test makes this query fail through identifierResult. The output is left untouched in that
  // case.
  if (Failed(identifierResult)) return identifierResult;
  *out = identifier;
  return kOk;
}

Result FakeDriver::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
  m_recorder.Record({"GetAdapterDisplayMode", {I(adapter)}, {}, nullptr});
  if (!mode || adapter != 0) return kErrInvalidCall;
  if (Failed(displayModeResult)) return displayModeResult;
  *mode = displayMode;
  return kOk;
}

uint32_t FakeDriver::GetAdapterModeCount(uint32_t adapter, Format format) {
  m_recorder.Record({"GetAdapterModeCount", {I(adapter), E_(format)}, {}, nullptr});
  if (adapter != 0) return 0;
  // Counts by the same format test that EnumAdapterModes uses, so each index below this count
  // finds a mode.
  return static_cast<uint32_t>(std::count_if(modes.begin(), modes.end(),
                                             [&](const DisplayMode& m) { return m.format == format; }));
}

Result FakeDriver::EnumAdapterModes(uint32_t adapter, Format format, uint32_t index,
                                    DisplayMode* mode) {
  m_recorder.Record({"EnumAdapterModes", {I(adapter), E_(format), I(index)}, {}, nullptr});
  if (!mode || adapter != 0) return kErrInvalidCall;
  uint32_t seen = 0;
  for (const DisplayMode& m : modes) {
    if (m.format != format) continue;
    // The index counts matching modes, not places in the list: with modes of formats A, B, A,
    // index 1 for format A picks the third entry.
    if (seen++ == index) {
      *mode = m;
      return kOk;
    }
  }
  return kErrInvalidCall;
}

bool FakeDriver::ChangeDisplayMode(uint32_t width, uint32_t height) {
  m_recorder.Record({"ChangeDisplayMode", {I(width), I(height)}, {}, nullptr});
  if (!displayModeChangeSucceeds) return false;
  // This list holds the changes that succeeded; a refused one appears in the journal alone. The
  // stored displayMode is not altered.
  displayChanges.emplace_back(width, height);
  return true;
}

Result FakeDriver::CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                   Format backBufferFormat, bool windowed) {
  m_recorder.Record({"CheckDeviceType",
                     {I(adapter), E_(type), E_(displayFormat), E_(backBufferFormat), windowed ? 1 : 0},
                     {},
                     nullptr});
  if (adapter != 0) return kErrInvalidCall;
  // Switching the hardware off leaves the other device types available, so a caller's fallback can
  // be tested. The formats and the windowed flag are journalled but do not affect the answer.
  if (type == DeviceType::Hardware && !hardwareAvailable) return kErrNotAvailable;
  return kOk;
}

Result FakeDriver::GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) {
  m_recorder.Record({"GetDeviceCaps", {I(adapter), E_(type)}, {}, nullptr});
  if (!caps || adapter != 0) return kErrInvalidCall;
  // A failure set here hits every device type, whereas hardwareAvailable below affects the
  // hardware type alone.
  if (Failed(capsResult)) return capsResult;
  if (type == DeviceType::Hardware && !hardwareAvailable) return kErrNotAvailable;
  *caps = type == DeviceType::Hardware ? hardwareCaps : referenceCaps;
  return kOk;
}

Result FakeDriver::CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat,
                                     uint32_t usage, ResourceType resourceType, Format checkFormat) {
  m_recorder.Record({"CheckDeviceFormat",
                     {I(adapter), E_(type), E_(adapterFormat), I(usage), E_(resourceType),
                      E_(checkFormat)},
                     {},
                     nullptr});
  if (adapter != 0) return kErrInvalidCall;
  // The usage picks the list that answers, with depth use tested first. Any other use falls
  // through to the general texture format test.
  if (usage & kUsageDepthStencil) return depthFormats.count(checkFormat) ? kOk : kErrNotAvailable;
  if (usage & kUsageQueryVertexTexture)
    return vertexTextureFormats.count(checkFormat) ? kOk : kErrNotAvailable;
  return IsTextureFormat(checkFormat) ? kOk : kErrNotAvailable;
}

Result FakeDriver::CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                          Format renderTargetFormat, Format depthFormat) {
  m_recorder.Record({"CheckDepthStencilMatch",
                     {I(adapter), E_(type), E_(adapterFormat), E_(renderTargetFormat),
                      E_(depthFormat)},
                     {},
                     nullptr});
  if (adapter != 0) return kErrInvalidCall;
  // The depth format alone decides; the adapter and target formats are just journalled.
  return depthMatches.count(depthFormat) ? kOk : kErrNotAvailable;
}

Result FakeDriver::CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type,
                                              Format surfaceFormat, bool windowed,
                                              MultiSample ms, uint32_t* qualityLevels) {
  m_recorder.Record({"CheckDeviceMultiSampleType",
                     {I(adapter), E_(type), E_(surfaceFormat), windowed ? 1 : 0, E_(ms)},
                     {},
                     nullptr});
  if (adapter != 0) return kErrInvalidCall;
  // No multisampling is available for every format, with one quality level, and needs no entry in
  // the map.
  if (ms == MultiSample::None) {
    if (qualityLevels) *qualityLevels = 1;
    return kOk;
  }
  auto it = multiSample.find({surfaceFormat, static_cast<uint32_t>(ms)});
  if (it == multiSample.end()) return kErrNotAvailable;
  if (qualityLevels) *qualityLevels = it->second;
  return kOk;
}

Result FakeDriver::CreateDevice(uint32_t adapter, DeviceType type, platform::Window* focusWindow,
                                uint32_t behaviorFlags, PresentParameters* params,
                                std::unique_ptr<Device>* device) {
  // The call is journalled before the arguments are checked, so a planned failure is used up even
  // when they are bad.
  bool fail = m_recorder.Record({"CreateDevice", {I(adapter), E_(type), I(behaviorFlags)}, {}, nullptr});
  if (!params || !device || adapter != 0) return kErrInvalidCall;
  // Failures can be tied to one pair of device type and behaviour flags, which lets a test refuse
  // the first choice and accept the next.
  if (fail || failingCreations.count({type, behaviorFlags})) return kErrNotAvailable;
  if (type == DeviceType::Hardware && !hardwareAvailable) return kErrNotAvailable;
  // The device writes to the driver's recorder, which puts driver and device calls in one journal
  // in their true order. The driver must therefore outlive the device.
  auto made = std::make_unique<FakeDevice>(*params, type, behaviorFlags, &m_recorder);
  // The plain pointer is taken before ownership moves to the caller, and it is good just as long
  // as the caller keeps the device.
  m_lastDevice = made.get();
  *device = std::move(made);
  return kOk;
}

}  // namespace gpu
