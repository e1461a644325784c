#pragma once
// The graphics device the engine draws through. The graphics services were written against a
// Direct3D-9-style device: results are signed codes (negative = failure), resources live in
// pools, device-pool resources must all be released before a reset, and state (render, sampler,
// texture-stage states, constant registers) belongs to the device, not to shaders.
//
// Two implementations: GlDevice (OpenGL, gpu_gl_device.h) draws; FakeDevice
// (gpu_fake_device.h) records every call and injects faults for unit tests.
//
// Enumerated values keep the numbers the services and their data were written with, so a
// value logged or stored anywhere means the same thing everywhere.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Window;
}

namespace gpu {

// ---------------------------------------------------------------------------------------------
// Results

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kErrNotAvailable = -2005530518;     // no such device, format or mode
constexpr Result kErrInvalidCall = -2005530516;      // bad arguments or wrong state
constexpr Result kErrDeviceLost = -2005530520;       // the device is lost, cannot reset yet
constexpr Result kErrDeviceNotReset = -2005530519;   // lost, but can be reset now
constexpr Result kErrOutOfVideoMemory = -2005532292;
constexpr Result kErrOutOfMemory = -2147024882;
constexpr Result kErrFail = -2147467259;             // anything else

inline bool Succeeded(Result r) { return r >= 0; }
inline bool Failed(Result r) { return r < 0; }

// ---------------------------------------------------------------------------------------------
// Formats, pools, usages, locks

enum class Format : uint32_t {
  Unknown = 0,
  A8R8G8B8 = 21,  // 32-bit texel; bytes in memory B, G, R, A
  X8R8G8B8 = 22,
  A8 = 28,        // alpha only; samples as (0, 0, 0, a)
  V8U8 = 60,      // two signed bytes; samples as (u, v, 1, 1)
  D32 = 71,
  D15S1 = 73,
  D24S8 = 75,
  D24X8 = 77,
  D24X4S4 = 79,
  D16 = 80,
  Index16 = 101,
  Index32 = 102,
  R32F = 114,     // one float; samples as (r, 1, 1, 1)
};

enum class Pool : uint32_t {
  Default = 0,    // lives on the device; lost on reset
  Managed = 1,    // not offered
  SystemMem = 2,  // CPU memory; survives resets; the source of UpdateTexture
};

// Usage bits.
constexpr uint32_t kUsageRenderTarget = 0x00000001;
constexpr uint32_t kUsageDepthStencil = 0x00000002;
constexpr uint32_t kUsageWriteOnly = 0x00000008;
constexpr uint32_t kUsageDynamic = 0x00000200;
constexpr uint32_t kUsageAutoGenMipmap = 0x00000400;
constexpr uint32_t kUsageQueryVertexTexture = 0x00100000;  // CheckDeviceFormat only

// Lock flags.
constexpr uint32_t kLockReadOnly = 0x00000010;
constexpr uint32_t kLockNoOverwrite = 0x00001000;
constexpr uint32_t kLockDiscard = 0x00002000;
constexpr uint32_t kLockNoDirtyUpdate = 0x00008000;  // a texture lock that adds no dirty region

enum class ResourceType : uint32_t { Surface = 1, Texture = 3, VertexBuffer = 6, IndexBuffer = 7 };

enum class DeviceType : uint32_t { Hardware = 1, Reference = 2 };

// Multisample types: 0 none, 1 non-maskable (quality picks the level), 2..16 sample counts.
enum class MultiSample : uint32_t { None = 0, NonMaskable = 1 };
inline MultiSample Samples(uint32_t n) { return static_cast<MultiSample>(n); }

// Device creation flags.
constexpr uint32_t kCreateFpuPreserve = 0x00000002;
constexpr uint32_t kCreateMultithreaded = 0x00000004;
constexpr uint32_t kCreatePureDevice = 0x00000010;
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x00000020;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x00000040;

// Clear flags.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearZBuffer = 0x2;
constexpr uint32_t kClearStencil = 0x4;

// Capability bits (Caps::caps2).
constexpr uint32_t kCaps2CanAutoGenMipmap = 0x40000000;

// Shader versions as major << 8 | minor.
constexpr uint32_t ShaderVersion(uint32_t major, uint32_t minor) { return major << 8 | minor; }

// Presentation intervals.
constexpr uint32_t kPresentIntervalDefault = 0;
constexpr uint32_t kPresentIntervalOne = 1;           // wait for the vertical blank
constexpr uint32_t kPresentIntervalImmediate = 0x80000000u;

constexpr uint32_t kPresentFlagDiscardDepthStencil = 0x2;

enum class SwapEffect : uint32_t { Discard = 1, Flip = 2, Copy = 3 };

// The vertex-texture sampler: SetTexture/SetSamplerState with this number bind for vertex
// shaders; 0..3 bind for pixel shaders.
constexpr uint32_t kVertexTextureSampler0 = 257;
constexpr uint32_t kMaxPixelSamplers = 4;

// Register files.
constexpr uint32_t kVertexFloatRegisters = 256;
constexpr uint32_t kPixelFloatRegisters = 224;
constexpr uint32_t kBoolRegisters = 16;

// ---------------------------------------------------------------------------------------------
// States

enum class RenderState : uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  AlphaBlendEnable = 27,
  StencilEnable = 52,
  Lighting = 137,
  PointSize = 154,
  MultiSampleAntialias = 161,
  ColorWriteEnable = 168,
  BlendOp = 171,
  ScissorTestEnable = 174,
  AdaptiveTessY = 181,
  SeparateAlphaBlendEnable = 206,
  SrcBlendAlpha = 207,
  DestBlendAlpha = 208,
  BlendOpAlpha = 209,
};

enum Blend : uint32_t {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 3,
  kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestAlpha = 8,
  kBlendDestColor = 9,
  kBlendInvDestColor = 10,
  kBlendSrcAlphaSat = 11,
};

enum BlendOp : uint32_t {
  kBlendOpAdd = 1,
  kBlendOpSubtract = 2,
  kBlendOpRevSubtract = 3,
  kBlendOpMin = 4,
  kBlendOpMax = 5,
};

enum Cull : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };

enum Cmp : uint32_t {
  kCmpNever = 1,
  kCmpLess = 2,
  kCmpEqual = 3,
  kCmpLessEqual = 4,
  kCmpGreater = 5,
  kCmpNotEqual = 6,
  kCmpGreaterEqual = 7,
  kCmpAlways = 8,
};

enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };

// Four-character codes some drivers read from otherwise unused render states to switch
// alpha-to-coverage on and off; bytes lowest first.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

enum class SamplerState : uint32_t {
  AddressU = 1,
  AddressV = 2,
  AddressW = 3,
  BorderColor = 4,
  MagFilter = 5,
  MinFilter = 6,
  MipFilter = 7,
  MipMapLodBias = 8,
  MaxMipLevel = 9,
  MaxAnisotropy = 10,
};

enum TextureFilter : uint32_t {
  kFilterNone = 0,
  kFilterPoint = 1,
  kFilterLinear = 2,
  kFilterAnisotropic = 3,
};

enum TextureAddress : uint32_t {
  kAddressWrap = 1,
  kAddressMirror = 2,
  kAddressClamp = 3,
  kAddressBorder = 4,
};

enum class TextureStageState : uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
};

enum TextureOp : uint32_t {
  kTopDisable = 1,
  kTopSelectArg1 = 2,
  kTopSelectArg2 = 3,
  kTopModulate = 4,
};

enum TextureArg : uint32_t {
  kTaDiffuse = 0,
  kTaCurrent = 1,
  kTaTexture = 2,
};

enum class TransformType : uint32_t { View = 2, Projection = 3, World = 256 };

enum class PrimitiveType : uint32_t {
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

// ---------------------------------------------------------------------------------------------
// Vertex declarations

enum class DeclType : uint8_t {
  Float1 = 0,
  Float2 = 1,
  Float3 = 2,
  Float4 = 3,
  Color = 4,    // 32-bit ARGB word, read as (r, g, b, a) in 0..1
  UByte4 = 5,
  Short2 = 6,
  Short4 = 7,
  UByte4N = 8,
};

enum class DeclUsage : uint8_t {
  Position = 0,
  Normal = 3,
  TexCoord = 5,
  PositionT = 9,  // pre-transformed: x, y in pixels, z depth 0..1, rhw
  Color = 10,
};

struct VertexElement {
  uint16_t stream = 0;
  uint16_t offset = 0;
  DeclType type = DeclType::Float3;
  DeclUsage usage = DeclUsage::Position;
  uint8_t usageIndex = 0;
};

// Attribute locations the shaders read; see the shader format notes in gpu_gl_device.h.
// Returns -1 for a usage no location is defined for.
inline int AttributeLocation(DeclUsage usage, uint8_t index) {
  switch (usage) {
    case DeclUsage::Position:
    case DeclUsage::PositionT: return index == 0 ? 0 : -1;
    case DeclUsage::Normal: return index == 0 ? 1 : -1;
    case DeclUsage::TexCoord: return index == 0 ? 2 : index == 1 ? 5 : -1;
    case DeclUsage::Color: return index == 0 ? 3 : index == 1 ? 4 : -1;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Plain records

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct LockedRect {
  int32_t pitch = 0;     // bytes from one row to the next
  void* bits = nullptr;  // the first byte of the locked rectangle
};

struct SurfaceDesc {
  Format format = Format::Unknown;
  ResourceType type = ResourceType::Surface;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  MultiSample multiSample = MultiSample::None;
  uint32_t multiSampleQuality = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct BufferDesc {
  Format format = Format::Unknown;  // Index16 / Index32 for index buffers
  ResourceType type = ResourceType::VertexBuffer;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t size = 0;  // bytes
};

struct AdapterIdentifier {
  std::string driver;       // 8-bit text
  std::string description;  // 8-bit text
  uint32_t driverVersionHigh = 0;  // product << 16 | version
  uint32_t driverVersionLow = 0;   // subversion << 16 | build
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
};

struct DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;  // Hz, 0 when unknown
  Format format = Format::X8R8G8B8;
};

struct Caps {
  DeviceType deviceType = DeviceType::Hardware;
  uint32_t caps2 = 0;
  uint32_t maxTextureWidth = 0;
  uint32_t maxTextureHeight = 0;
  uint32_t maxAnisotropy = 0;
  uint32_t vertexShaderVersion = 0;  // ShaderVersion(major, minor)
  uint32_t pixelShaderVersion = 0;
  uint32_t maxVertexShaderConst = 0;
  uint32_t maxSimultaneousTextures = 0;
};

struct PresentParameters {
  uint32_t backBufferWidth = 0;
  uint32_t backBufferHeight = 0;
  Format backBufferFormat = Format::X8R8G8B8;
  uint32_t backBufferCount = 1;
  MultiSample multiSampleType = MultiSample::None;
  uint32_t multiSampleQuality = 0;
  SwapEffect swapEffect = SwapEffect::Discard;
  platform::Window* deviceWindow = nullptr;
  bool windowed = true;
  bool enableAutoDepthStencil = true;
  Format autoDepthStencilFormat = Format::D24S8;
  uint32_t flags = 0;
  uint32_t fullScreenRefreshRate = 0;
  uint32_t presentationInterval = kPresentIntervalOne;
};

// ---------------------------------------------------------------------------------------------
// Resources. Every object is reference counted: creation returns one reference, Get* calls
// (render target, depth surface) add one, Release drops one and the last one frees it.

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  uint32_t AddRef() { return ++m_refs; }
  uint32_t Release() {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Object() = default;
  virtual ~Object() = default;

 private:
  uint32_t m_refs = 1;
};

class Surface : public Object {
 public:
  virtual Result GetDesc(SurfaceDesc* desc) = 0;
};

class Texture : public Object {
 public:
  virtual uint32_t GetLevelCount() = 0;
  virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  // rect null locks the whole level. Unless kLockReadOnly or kLockNoDirtyUpdate is given, the
  // locked rectangle of level 0 becomes part of the dirty region.
  virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
  virtual Result UnlockRect(uint32_t level) = 0;
  // Adds a rectangle (null: the whole texture) to the region UpdateTexture copies.
  virtual Result AddDirtyRect(const Rect* rect) = 0;
};

class VertexBuffer : public Object {
 public:
  // offset 0 and size 0 lock the whole buffer.
  virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(BufferDesc* desc) = 0;
};

class IndexBuffer : public Object {
 public:
  virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual Result Unlock() = 0;
  virtual Result GetDesc(BufferDesc* desc) = 0;
};

class VertexDeclaration : public Object {
 public:
  virtual const std::vector<VertexElement>& Elements() const = 0;
};

class VertexShader : public Object {};
class PixelShader : public Object {};

// ---------------------------------------------------------------------------------------------
// The device

class Device {
 public:
  virtual ~Device() = default;

  // Frame and reset.
  virtual Result TestCooperativeLevel() = 0;
  // Every default-pool resource and every reference to the render target and depth surface
  // must have been released, else kErrInvalidCall. Render, sampler and stage states, the
  // bound resources and the shader constants return to their defaults.
  virtual Result Reset(const PresentParameters& params) = 0;
  // Clears the whole render target.
  virtual Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  virtual Result Present() = 0;
  virtual Result GetRenderTarget(uint32_t index, Surface** surface) = 0;
  virtual Result GetDepthStencilSurface(Surface** surface) = 0;
  virtual Result GetCreationParameters(DeviceType* type, uint32_t* behaviorFlags) = 0;
  virtual const PresentParameters& GetPresentParameters() const = 0;

  // State.
  virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
  virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;
  virtual Result SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
  virtual Result SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
  // matrix: 16 floats, row-major, row-vector convention.
  virtual Result SetTransform(TransformType type, const float* matrix) = 0;
  // sampler 0..3 or kVertexTextureSampler0; null unbinds.
  virtual Result SetTexture(uint32_t sampler, Texture* texture) = 0;

  // Resources. levels 0 means a full mip chain.
  virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, Texture** texture) = 0;
  // Copies the dirty region of a system-memory texture into a default-pool texture of the
  // same size and format, then clears the source's dirty region.
  virtual Result UpdateTexture(Texture* source, Texture* destination) = 0;
  virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool,
                                    VertexBuffer** buffer) = 0;
  virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   IndexBuffer** buffer) = 0;
  virtual Result CreateVertexDeclaration(const VertexElement* elements, size_t count,
                                         VertexDeclaration** declaration) = 0;
  virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
  virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                 uint32_t stride) = 0;
  virtual Result SetIndices(IndexBuffer* buffer) = 0;
  virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex,
                                      uint32_t minIndex, uint32_t numVertices,
                                      uint32_t startIndex, uint32_t primitiveCount) = 0;
  virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                               uint32_t primitiveCount) = 0;

  // Shaders, from the bytes of a shader file (see gpu_shader_file.h).
  virtual Result CreateVertexShader(const void* bytes, size_t size, VertexShader** shader) = 0;
  virtual Result CreatePixelShader(const void* bytes, size_t size, PixelShader** shader) = 0;
  virtual Result SetVertexShader(VertexShader* shader) = 0;  // null: none
  virtual Result SetPixelShader(PixelShader* shader) = 0;    // null: none
  // count four-float registers from start.
  virtual Result SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
  virtual Result SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count) = 0;
  // count 32-bit booleans (0 false, anything else true) from start.
  virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) = 0;
  virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) = 0;

  // Layers. The draws between BeginLayer and EndLayer go to a transparent picture of
  // 1/divisor the render target's width and height, which EndLayer lays over the render target
  // (filtered). It is for soft things without depth (clouds) whose pixels cost more than their
  // detail is worth. In a layer, draws see no depth buffer and Clear is refused. Blends keep
  // their meaning when the destination's weight is one, zero, the source alpha or its inverse
  // and nothing reads the destination's alpha (the layer keeps what was drawn, weighted, and
  // how much of the target still shows through). Layers do not nest; Present ends an open
  // one. A device that cannot make the layer, or divisor 1, draws straight to the target.
  // EndLayer with rects (in the target's pixels, top left origin, not overlapping) lays the
  // layer over the target only inside them: the caller knows nothing was drawn in it
  // elsewhere, and the target's pixels outside are not touched. Null rects: all of it.
  virtual Result BeginLayer(uint32_t divisor) = 0;
  virtual Result EndLayer(const Rect* rects, uint32_t count) = 0;

  // The last presented back buffer (or the one being drawn, between BeginScene and Present),
  // as 32-bit BGRA pixels (the word 0xAARRGGBB), rows top to bottom, alpha 0xFF.
  virtual Result ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width,
                                uint32_t* height) = 0;

  // The device's context is used by one thread at a time: it follows the first call made on a
  // thread. A thread that hands the device to another one calls this first.
  virtual void ReleaseThread() = 0;
};

// ---------------------------------------------------------------------------------------------
// The runtime: adapter queries and device creation (adapter 0 is the only adapter).

class Driver {
 public:
  virtual ~Driver() = default;
  // What was loaded, for the log ("<name> をロードしました。").
  virtual std::wstring LibraryName() const = 0;

  virtual Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* identifier) = 0;
  virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
  virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
  virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index,
                                  DisplayMode* mode) = 0;
  // Switches the display for a full-screen window (false when it cannot).
  virtual bool ChangeDisplayMode(uint32_t width, uint32_t height) = 0;
  virtual Result CheckDeviceType(uint32_t adapter, DeviceType type, Format displayFormat,
                                 Format backBufferFormat, bool windowed) = 0;
  virtual Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
  virtual Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapterFormat,
                                   uint32_t usage, ResourceType resourceType,
                                   Format checkFormat) = 0;
  virtual Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapterFormat,
                                        Format renderTargetFormat, Format depthFormat) = 0;
  // qualityLevels may be null.
  virtual Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type,
                                            Format surfaceFormat, bool windowed,
                                            MultiSample multiSample,
                                            uint32_t* qualityLevels) = 0;
  virtual Result CreateDevice(uint32_t adapter, DeviceType type, platform::Window* focusWindow,
                              uint32_t behaviorFlags, PresentParameters* params,
                              std::unique_ptr<Device>* device) = 0;
};

// Fault injection for runs of the whole program.
struct GlDriverOptions {
  long loseAtPresent = 0;  // N > 0: the N-th Present of the device reports a lost device once
  long loseEvery = 0;      // N > 0: every N-th Present reports a lost device
};

// Loads the graphics runtime for a window; null when it cannot be loaded.
std::unique_ptr<Driver> CreateGlDriver(platform::Window* window,
                                       const GlDriverOptions& options = {});

}  // namespace gpu
