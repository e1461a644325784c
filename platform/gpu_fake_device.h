#pragma once
// A device without a GPU for unit tests. It keeps the device rules (pools, lock flags, dirty
// regions, the reset rule that every default-pool resource is gone, shader-file checks, index
// ranges of draws), keeps every resource's bytes in memory so tests can read what a service
// wrote, records every call in order, and injects faults:
//   - LoseOnPresent: Present reports a lost device a number of times;
//   - FailNext: the next call(s) of a named operation fail (creations, locks, Reset, ...).
// FakeDriver answers the adapter queries from fields a test sets and creates FakeDevices.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu_device.h"
#include "platform/gpu_state.h"

namespace gpu {

// One recorded call. name is the operation ("SetRenderState", "Texture::LockRect", ...),
// ints its integer arguments in order, floats the float data it carried (constants, the clear
// depth, transform matrices), object the first resource argument (or the resource itself for
// resource operations).
struct FakeCall {
  std::string name;
  std::vector<int64_t> ints;
  std::vector<float> floats;
  const void* object = nullptr;
  // "name(i0,i1,...)"; floats are not included.
  std::string ToString() const;
};

// Records and fault plans shared by a fake driver and its devices.
class FakeRecorder {
 public:
  const std::vector<FakeCall>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  size_t Count(const std::string& name) const;
  std::vector<FakeCall> Named(const std::string& name) const;
  // The names of all calls in order, joined by " " (handy for order checks).
  std::string Names() const;

  // Lets `after` calls of the operation succeed, then fails the next `count` ones.
  void FailNext(const std::string& operation, int count = 1, int after = 0);
  // Called by the fakes: records the call and says whether it is to fail.
  bool Record(FakeCall call);

 private:
  struct Plan {
    int after = 0;
    int count = 0;
  };
  std::vector<FakeCall> m_calls;
  std::map<std::string, Plan> m_plans;
};

// Resources of a fake device tell it when they go, and the device tells them when it goes
// first, so neither side is left with a dangling pointer.
class FakeChild {
 public:
  virtual ~FakeChild() = default;
  virtual void DetachDevice() = 0;
};

class FakeTexture;
class FakeVertexBuffer;
class FakeIndexBuffer;
class FakeSurface;
class FakeVertexDeclaration;
class FakeVertexShader;
class FakePixelShader;

class FakeDevice : public Device {
 public:
  FakeDevice(const PresentParameters& params, DeviceType type = DeviceType::Hardware,
             uint32_t behaviorFlags = 0, FakeRecorder* recorder = nullptr);
  ~FakeDevice() override;

  // --- fault injection
  // The next `presents` calls of Present report kErrDeviceLost. Once lost, TestCooperativeLevel
  // reports kErrDeviceLost `lostPolls` times, then kErrDeviceNotReset until a Reset succeeds.
  void LoseOnPresent(int presents, int lostPolls = 0);
  void FailNext(const std::string& operation, int count = 1, int after = 0) {
    m_recorder->FailNext(operation, count, after);
  }
  // Extra bytes at the end of each texture row, so that code ignoring the pitch shows.
  void SetPitchPadding(uint32_t bytes) { m_pitchPadding = bytes; }

  // --- records
  FakeRecorder& Recorder() { return *m_recorder; }
  const std::vector<FakeCall>& Calls() const { return m_recorder->Calls(); }
  void ClearCalls() { m_recorder->ClearCalls(); }
  size_t Count(const std::string& name) const { return m_recorder->Count(name); }
  std::vector<FakeCall> Named(const std::string& name) const { return m_recorder->Named(name); }

  // --- current state
  uint32_t GetRenderStateValue(RenderState state) const;
  uint32_t GetSamplerStateValue(uint32_t sampler, SamplerState state) const;
  uint32_t GetTextureStageStateValue(uint32_t stage, TextureStageState state) const;
  Texture* BoundTexture(uint32_t sampler) const;
  VertexShader* CurrentVertexShader() const { return m_vs; }
  PixelShader* CurrentPixelShader() const { return m_ps; }
  VertexDeclaration* CurrentDeclaration() const { return m_decl; }
  VertexBuffer* StreamSource(uint32_t* offset = nullptr, uint32_t* stride = nullptr) const;
  IndexBuffer* CurrentIndices() const { return m_indices; }
  const float* VertexConstants() const { return m_vsF.data(); }  // 256 x 4 floats
  const float* PixelConstants() const { return m_psF.data(); }   // 224 x 4 floats
  const int32_t* VertexBools() const { return m_vsB.data(); }
  const int32_t* PixelBools() const { return m_psB.data(); }
  const float* Transform(TransformType type) const;
  bool InScene() const { return m_inScene; }
  bool IsLost() const { return m_lostState.IsLost(); }
  uint32_t PresentCount() const { return m_presents; }
  uint32_t ResetCount() const { return m_resets; }
  // Default-pool textures and buffers alive, and outside references to the render target and
  // depth surface: all must be 0 for Reset to succeed.
  size_t LiveDefaultPoolResources() const { return m_liveDefault; }
  uint32_t OutsideSurfaceReferences() const;
  // The shader source a shader object was made from.
  static const std::string& SourceOf(const VertexShader* shader);
  static const std::string& SourceOf(const PixelShader* shader);

  // --- Device
  Result TestCooperativeLevel() override;
  Result Reset(const PresentParameters& params) override;
  Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  Result GetRenderTarget(uint32_t index, Surface** surface) override;
  Result GetDepthStencilSurface(Surface** surface) override;
  Result GetCreationParameters(DeviceType* type, uint32_t* behaviorFlags) override;
  const PresentParameters& GetPresentParameters() const override { return m_params; }
  Result SetRenderState(RenderState state, uint32_t value) override;
  Result GetRenderState(RenderState state, uint32_t* value) override;
  Result SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
  Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
  Result SetTransform(TransformType type, const float* matrix) override;
  Result SetTexture(uint32_t sampler, Texture* texture) override;
  Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                       Format format, Pool pool, Texture** texture) override;
  Result UpdateTexture(Texture* source, Texture* destination) override;
  Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool,
                            VertexBuffer** buffer) override;
  Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                           IndexBuffer** buffer) override;
  Result CreateVertexDeclaration(const VertexElement* elements, size_t count,
                                 VertexDeclaration** declaration) override;
  Result SetVertexDeclaration(VertexDeclaration* declaration) override;
  Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                         uint32_t stride) override;
  Result SetIndices(IndexBuffer* buffer) override;
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                              uint32_t numVertices, uint32_t startIndex,
                              uint32_t primitiveCount) override;
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
  Result CreateVertexShader(const void* bytes, size_t size, VertexShader** shader) override;
  Result CreatePixelShader(const void* bytes, size_t size, PixelShader** shader) override;
  Result SetVertexShader(VertexShader* shader) override;
  Result SetPixelShader(PixelShader* shader) override;
  Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
  Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) override;
  Result SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) override;
  Result SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) override;
  Result BeginLayer(uint32_t divisor) override;
  Result EndLayer(const Rect* rects, uint32_t count) override;
  Result ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) override;
  void ReleaseThread() override;

  // Called by the fake resources.
  bool RecordCall(FakeCall call) { return m_recorder->Record(std::move(call)); }
  // Buffer locks and unlocks go into the journal (and may be failed on request) unless this is
  // switched off, for measurements that must see only the caller's own work.
  bool RecordsBufferLocks() const { return m_recordBufferLocks; }
  void SetRecordsBufferLocks(bool on) { m_recordBufferLocks = on; }
  void OnDefaultPoolCreated() { ++m_liveDefault; }
  void OnDefaultPoolFreed() { --m_liveDefault; }
  void Adopt(FakeChild* child) { m_children.insert(child); }
  // A resource going away: forget it and drop it from every binding.
  void Forget(FakeChild* child, const Object* object);
  uint32_t PitchPadding() const { return m_pitchPadding; }

 private:
  void ResetState();
  void BuildSurfaces(const PresentParameters& params);
  int SamplerSlot(uint32_t sampler) const;  // 0..3, 4 for the vertex sampler, -1 otherwise

  FakeRecorder m_ownRecorder;
  FakeRecorder* m_recorder;
  PresentParameters m_params;
  DeviceType m_type;
  uint32_t m_behaviorFlags;
  uint32_t m_pitchPadding = 0;
  bool m_recordBufferLocks = true;

  std::map<uint32_t, uint32_t> m_renderStates;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_samplerStates;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_stageStates;
  std::map<uint32_t, std::array<float, 16>> m_transforms;
  std::array<Texture*, 5> m_textures{};
  VertexShader* m_vs = nullptr;
  PixelShader* m_ps = nullptr;
  VertexDeclaration* m_decl = nullptr;
  VertexBuffer* m_stream = nullptr;
  uint32_t m_streamOffset = 0;
  uint32_t m_streamStride = 0;
  IndexBuffer* m_indices = nullptr;
  std::vector<float> m_vsF, m_psF;
  std::vector<int32_t> m_vsB, m_psB;

  FakeSurface* m_renderTarget = nullptr;
  FakeSurface* m_depthSurface = nullptr;
  std::vector<uint32_t> m_backBuffer;
  size_t m_liveDefault = 0;
  std::set<FakeChild*> m_children;
  bool m_inScene = false;
  bool m_inLayer = false;
  LostDeviceState m_lostState;
  uint32_t m_presents = 0;
  uint32_t m_resets = 0;
};

// A texture of the fake device; its bytes can be read by tests.
class FakeTexture : public Texture, public FakeChild {
 public:
  FakeTexture(FakeDevice* device, uint32_t width, uint32_t height, uint32_t levels,
              uint32_t usage, Format format, Pool pool);
  ~FakeTexture() override;

  uint32_t GetLevelCount() override { return static_cast<uint32_t>(m_levels.size()); }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override;
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;
  Result AddDirtyRect(const Rect* rect) override;
  void DetachDevice() override { m_device = nullptr; }

  uint32_t Width(uint32_t level = 0) const { return m_levels[level].width; }
  uint32_t Height(uint32_t level = 0) const { return m_levels[level].height; }
  uint32_t Pitch(uint32_t level = 0) const { return m_levels[level].pitch; }
  Format GetFormat() const { return m_format; }
  Pool GetPool() const { return m_pool; }
  uint32_t Usage() const { return m_usage; }
  uint32_t BytesPerTexel() const;
  // Level bytes, pitch bytes per row.
  const std::vector<uint8_t>& Bytes(uint32_t level = 0) const { return m_levels[level].bytes; }
  std::vector<uint8_t>& MutableBytes(uint32_t level = 0) { return m_levels[level].bytes; }
  // The dirty region as one rectangle (empty: left == right).
  const Rect& DirtyRect() const { return m_dirty; }
  bool IsDirty() const { return m_dirty.right > m_dirty.left && m_dirty.bottom > m_dirty.top; }
  void ClearDirty() { m_dirty = Rect{}; }
  bool IsLocked(uint32_t level = 0) const { return m_levels[level].locked; }
  // Texel rows copied by UpdateTexture into this texture so far (tests of "dirty only").
  uint64_t RowsUploaded() const { return m_rowsUploaded; }
  void AddRowsUploaded(uint64_t rows) { m_rowsUploaded += rows; }

 private:
  struct Level {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bytes;
    bool locked = false;
  };
  FakeDevice* m_device;
  uint32_t m_usage;
  Format m_format;
  Pool m_pool;
  std::vector<Level> m_levels;
  Rect m_dirty;
  uint64_t m_rowsUploaded = 0;
};

// Vertex and index buffers share their behaviour.
class FakeBufferCore {
 public:
  FakeBufferCore(FakeDevice* device, const char* kind, uint32_t length, uint32_t usage,
                 Format format, Pool pool, ResourceType type);
  Result Lock(const void* self, uint32_t offset, uint32_t size, void** data, uint32_t flags);
  Result Unlock(const void* self);
  Result GetDesc(BufferDesc* desc) const;
  void Free(FakeChild* child, const Object* object);

  std::vector<uint8_t> bytes;
  FakeDevice* device;
  std::string kind;
  BufferDesc desc;
  bool locked = false;
  uint32_t lastLockFlags = 0;
};

class FakeVertexBuffer : public VertexBuffer, public FakeChild {
 public:
  FakeVertexBuffer(FakeDevice* device, uint32_t length, uint32_t usage, Pool pool)
      : m_core(device, "VertexBuffer", length, usage, Format::Unknown, pool,
               ResourceType::VertexBuffer) {}
  ~FakeVertexBuffer() override { m_core.Free(this, this); }
  void DetachDevice() override { m_core.device = nullptr; }
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return m_core.Lock(this, offset, size, data, flags);
  }
  Result Unlock() override { return m_core.Unlock(this); }
  Result GetDesc(BufferDesc* desc) override { return m_core.GetDesc(desc); }
  const std::vector<uint8_t>& Bytes() const { return m_core.bytes; }
  bool IsLocked() const { return m_core.locked; }
  uint32_t LastLockFlags() const { return m_core.lastLockFlags; }

 private:
  FakeBufferCore m_core;
};

class FakeIndexBuffer : public IndexBuffer, public FakeChild {
 public:
  FakeIndexBuffer(FakeDevice* device, uint32_t length, uint32_t usage, Format format, Pool pool)
      : m_core(device, "IndexBuffer", length, usage, format, pool, ResourceType::IndexBuffer) {}
  ~FakeIndexBuffer() override { m_core.Free(this, this); }
  void DetachDevice() override { m_core.device = nullptr; }
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return m_core.Lock(this, offset, size, data, flags);
  }
  Result Unlock() override { return m_core.Unlock(this); }
  Result GetDesc(BufferDesc* desc) override { return m_core.GetDesc(desc); }
  const std::vector<uint8_t>& Bytes() const { return m_core.bytes; }
  bool IsLocked() const { return m_core.locked; }
  uint32_t LastLockFlags() const { return m_core.lastLockFlags; }
  Format GetFormat() const { return m_core.desc.format; }

 private:
  FakeBufferCore m_core;
};

class FakeVertexDeclaration : public VertexDeclaration, public FakeChild {
 public:
  FakeVertexDeclaration(FakeDevice* device, std::vector<VertexElement> elements);
  ~FakeVertexDeclaration() override;
  const std::vector<VertexElement>& Elements() const override { return m_elements; }
  void DetachDevice() override { m_device = nullptr; }

 private:
  FakeDevice* m_device;
  std::vector<VertexElement> m_elements;
};

class FakeVertexShader : public VertexShader, public FakeChild {
 public:
  FakeVertexShader(FakeDevice* device, std::string source);
  ~FakeVertexShader() override;
  void DetachDevice() override { m_device = nullptr; }
  std::string source;

 private:
  FakeDevice* m_device;
};

class FakePixelShader : public PixelShader, public FakeChild {
 public:
  FakePixelShader(FakeDevice* device, std::string source);
  ~FakePixelShader() override;
  void DetachDevice() override { m_device = nullptr; }
  std::string source;

 private:
  FakeDevice* m_device;
};

// The render target and the depth surface: the device keeps one reference of its own.
class FakeSurface : public Surface {
 public:
  explicit FakeSurface(const SurfaceDesc& desc) : m_desc(desc) {}
  Result GetDesc(SurfaceDesc* desc) override {
    if (!desc) return kErrInvalidCall;
    *desc = m_desc;
    return kOk;
  }
  uint32_t References() {  // without changing the count
    AddRef();
    return Release();
  }

 private:
  SurfaceDesc m_desc;
};

// The adapter a test describes. Defaults: a hardware adapter with shader model 3.0, automatic
// mipmaps, anisotropy 16, D24S8 and D16 depth formats, 2, 4 and 8 samples (and the
// non-maskable type with 4 quality levels), both vertex-texture formats, one display mode
// 1920x1080@60 and a vendor id of 0x10DE.
class FakeDriver : public Driver {
 public:
  FakeDriver();

  // --- what the adapter answers
  AdapterIdentifier identifier;
  Result identifierResult = kOk;
  DisplayMode displayMode;
  Result displayModeResult = kOk;
  std::vector<DisplayMode> modes;
  bool displayModeChangeSucceeds = true;
  bool hardwareAvailable = true;
  Caps hardwareCaps;
  Caps referenceCaps;
  Result capsResult = kOk;
  std::set<Format> depthFormats;            // CheckDeviceFormat(depth-stencil usage)
  std::set<Format> depthMatches;            // CheckDepthStencilMatch
  // CheckDeviceMultiSampleType: (surface format, type) -> quality levels; absent = refused.
  std::map<std::pair<Format, uint32_t>, uint32_t> multiSample;
  std::set<Format> vertexTextureFormats;    // CheckDeviceFormat(vertex-texture query)
  std::wstring libraryName = L"libfake-gpu";
  // Device creation: the behaviour-flag sets that fail, per device type.
  std::set<std::pair<DeviceType, uint32_t>> failingCreations;

  // --- records
  FakeRecorder& Recorder() { return m_recorder; }
  // The device made by the last successful CreateDevice (owned by whoever took it).
  FakeDevice* LastDevice() const { return m_lastDevice; }
  // Displays switched to (width, height).
  std::vector<std::pair<uint32_t, uint32_t>> displayChanges;

  // --- Driver
  std::wstring LibraryName() const override { return libraryName; }
  Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override;
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override;
  uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override;
  Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index,
                          DisplayMode* mode) override;
  bool ChangeDisplayMode(uint32_t width, uint32_t height) override;
  Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                         Format backBufferFormat, bool windowed) override;
  Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override;
  Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat,
                           uint32_t usage, ResourceType resourceType, Format checkFormat) override;
  Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                Format renderTargetFormat, Format depthFormat) override;
  Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surfaceFormat,
                                    bool windowed, MultiSample multiSample,
                                    uint32_t* qualityLevels) override;
  Result CreateDevice(uint32_t adapter, DeviceType type, platform::Window* focusWindow,
                      uint32_t behaviorFlags, PresentParameters* params,
                      std::unique_ptr<Device>* device) override;

 private:
  FakeRecorder m_recorder;
  FakeDevice* m_lastDevice = nullptr;
};

}  // namespace gpu
