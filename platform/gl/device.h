#pragma once
// The GL device: the device interface of gpu_device.h on one GL context. It renders into a
// framebuffer of its own and flips it into the window at Present (see gpu_gl_device.h for how
// it draws like the device the services expect). Its member functions live in three files:
// device.cpp (life, targets, presenting, state and resource creation), device_draw.cpp (what
// a draw applies, the constant registers) and programs.cpp (built-in programs, the program
// cache with alpha test, shader creation).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/gl/context.h"
#include "platform/gl/resources.h"
#include "platform/gpu_device.h"
#include "platform/gpu_gl_device.h"
#include "platform/gpu_state.h"

namespace gpu::gl {

// Process-wide switches for captures (gpu_gl_device.h).
extern std::atomic<OwnAntialiasing> g_ownAntialiasing;
extern std::atomic<bool> g_unpacedPresents;
extern std::atomic<bool> g_drawsSkipped;
extern std::atomic<bool> g_frameAbandoned;
// Draws and presents are given up: a still run passing over a frame, or a frame nobody will see.
inline bool DrawsOff() {
  return g_drawsSkipped.load(std::memory_order_relaxed) ||
         g_frameAbandoned.load(std::memory_order_relaxed);
}

// Ids of the built-in stages in program keys.
constexpr uint64_t kBuiltinPositionT = 1ull << 62;
constexpr uint64_t kBuiltinTransform = (1ull << 62) + 1;
constexpr uint64_t kBuiltinStage = (1ull << 62) + 2;  // + flags for colour/texcoord inputs

constexpr uint32_t kVertexSamplerUnit = 4;
constexpr int kSamplerUnits = 5;

struct Program {
  GLuint name = 0;
  bool failed = false;
  GLint viewport = -1, wvp = -1, stage = -1, stageA = -1, alphaFunc = -1, alphaRef = -1;
  uint32_t sentWidth = 0, sentHeight = 0;
  uint64_t sentTransforms = 0;
  std::array<GLint, 7> sentStage{{-1, -1, -1, -1, -1, -1, -1}};
  // Values last sent to this program's own uniforms.
  uint32_t sentAlphaFunc = 0xFFFFFFFF, sentAlphaRef = 0xFFFFFFFF;
};

class GlDevice : public Device {
 public:
  GlDevice(CorePtr core, DeviceType type, uint32_t flags, const PresentParameters& params,
           bool clipControl, float maxAnisotropy);
  ~GlDevice() override;
  bool Build();  // false when the render target cannot be made

  void LoseAtPresent(long present) { m_lostState.LoseAtPresent(present); }
  void LoseEvery(long period) { m_lostState.LoseEvery(period); }
  void SimulateLoss(int presents, int polls) { m_lostState.LoseOnPresents(presents, polls); }
  // Counting of fragment-shader invocations (pipeline statistics), for measurements.
  bool BeginFragmentCount();
  bool EndFragmentCount(uint64_t& shaded, uint64_t& written);

  Result TestCooperativeLevel() override;
  Result Reset(const PresentParameters& params) override;
  Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  Result GetRenderTarget(uint32_t index, Surface** surface) override;
  Result GetDepthStencilSurface(Surface** surface) override;
  Result GetCreationParameters(DeviceType* type, uint32_t* behaviorFlags) override {
    if (type) *type = m_type;
    if (behaviorFlags) *behaviorFlags = m_flags;
    return kOk;
  }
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

 private:
  struct Registers {
    std::vector<float> values;  // 4 per register
    uint32_t dirtyLow = 0, dirtyHigh = 0;  // [low, high) registers to upload
    GLuint ubo = 0;
  };
  struct Bools {
    std::vector<int32_t> values;  // 4 per register (x used)
    bool dirty = true;
    GLuint ubo = 0;
  };
  GLuint m_fragmentQueries[2] = {0, 0};  // shader invocations, samples passed

  bool Current() { return m_core->MakeCurrent(); }
  void ResetState();
  bool BuildTargets();
  void FreeTargets();
  int SamplerSlot(uint32_t sampler) const {
    if (sampler < kMaxPixelSamplers) return static_cast<int>(sampler);
    if (sampler == kVertexTextureSampler0) return static_cast<int>(kVertexSamplerUnit);
    return -1;
  }
  uint32_t Rs(RenderState s) const { return m_rs[static_cast<uint32_t>(s)]; }
  bool AlphaToCoverage() const;
  void ApplyRenderStates();
  void ApplySamplers();
  void ApplyVertexInput();
  bool ApplyProgram();
  void UploadConstants();
  Program* GetProgram(uint64_t vsKey, uint64_t psKey, bool alphaTest, GLuint vs, GLuint ps,
                      bool builtinStage);
  GLuint BuiltinShader(uint64_t key);
  GLuint AlphaTestedPixel(GlShaderBase& shader);
  void ForgetPrograms(uint64_t shaderId);
  bool PrepareDraw();
  void Resolve();

  CorePtr m_core;
  DeviceType m_type;
  uint32_t m_flags;
  PresentParameters m_params;
  bool m_clipControl;
  float m_maxAnisotropyLimit;

  // Render target: a framebuffer of our own; resolved (multisample) into a second one.
  GLuint m_fbo = 0, m_color = 0, m_depth = 0;
  GLuint m_resolveFbo = 0, m_resolveColor = 0;
  // Supersampling by 3/2: the frame's colour is a texture (instead of m_color) that one pass
  // of m_thirdsProgram filters down to the picture.
  GLuint m_frameTexture = 0;
  GLuint m_thirdsProgram = 0;
  GLint m_thirdsScale = -1;
  bool BuildThirdsProgram();
  void ResolveThirds();
  bool m_multisampled = false;
  bool m_ownMultisample = false;  // multisampled by OwnAntialiasing, not by the engine's request
  // Supersampling factor of the framebuffer's width and height: m_scaleUp / m_scaleDown.
  GLint m_scaleUp = 1, m_scaleDown = 1;
  bool Supersampled() const { return m_scaleUp > m_scaleDown; }
  GLsizei Scaled(GLsizei size) const { return (size * m_scaleUp + m_scaleDown - 1) / m_scaleDown; }
  bool NeedsResolve() const { return m_multisampled || Supersampled(); }
  // The resolved picture holds the frame as it is now: a read-back followed by the swap (a
  // capture's every frame) resolves once. Anything drawn or cleared makes it stale.
  bool m_resolveCurrent = false;
  // The layer (BeginLayer): a colour texture of its own, made on first use and again after a
  // reset, and the program that lays it over the frame.
  GLuint m_layerFbo = 0, m_layerColor = 0;
  uint32_t m_layerDivisor = 0;  // of the layer made
  GLuint m_layerProgram = 0;
  GLint m_layerScale = -1;
  bool m_inLayer = false;     // between BeginLayer and EndLayer
  bool m_layerBound = false;  // and draws go to the layer
  GLuint DrawTarget() const { return m_layerBound ? m_layerFbo : m_fbo; }
  // The layer's size for a divisor: a fraction of the picture's, not of the frame's (a
  // supersampled frame smooths edges, and a layer of soft things has none worth the pixels).
  GLsizei LayerSize(uint32_t pictureSize, uint32_t divisor) const {
    return static_cast<GLsizei>((pictureSize + divisor - 1) / divisor);
  }
  bool BuildLayer(uint32_t divisor);
  // Draws of one triangle over the whole target (the layer's composite, the 3/2 filter): the
  // fixed states they need (no blending), `program` given 1 / the frame's size in
  // `frameScale`, `texture` on unit 0. End puts back what the device's own draws expect.
  GLuint m_fullTargetVao = 0;
  void BeginFullTargetDraw(GLuint program, GLint frameScale, GLuint texture);
  void EndFullTargetDraw();
  void CompositeLayer(const Rect* rects, uint32_t count);
  GlSurface* m_rtSurface = nullptr;
  GlSurface* m_dsSurface = nullptr;

  GLuint m_vao = 0;
  GLuint m_samplers[kSamplerUnits] = {};

  // Device state.
  std::array<uint32_t, 256> m_rs{};
  std::array<std::array<uint32_t, 16>, kSamplerUnits> m_ss{};
  std::array<std::array<uint32_t, 8>, 8> m_tss{};
  std::array<std::array<float, 16>, 3> m_transforms{};  // world, view, projection
  std::array<Texture*, kSamplerUnits> m_textures{};
  VertexShader* m_vs = nullptr;
  PixelShader* m_ps = nullptr;
  VertexDeclaration* m_decl = nullptr;
  VertexBuffer* m_stream = nullptr;
  uint32_t m_streamOffset = 0, m_streamStride = 0;
  IndexBuffer* m_indices = nullptr;
  Registers m_vsF, m_psF;
  Bools m_vsB, m_psB;

  // What GL was last told, to skip repeats.
  bool m_rsDirty = true;
  std::array<bool, kSamplerUnits> m_ssDirty{};
  bool m_inputDirty = true;
  bool m_texturesDirty = true;
  uint64_t m_transformSerial = 1;
  GLuint m_boundProgram = 0;
  std::map<std::tuple<uint64_t, uint64_t, bool>, Program> m_programs;
  std::unordered_map<uint64_t, GLuint> m_builtins;

  bool m_inScene = false;

  // A software renderer shades vertices on the calling thread as the draws come, and its
  // rasterising threads start on the triangles only when the driver is flushed (else at the
  // present). Handing them every few thousand triangles over lets their pixel work overlap
  // the vertex work of the draws that follow; a hardware driver takes the flush as a cheap hint.
  void HandOverToRasterizer(uint32_t primitives);
  static constexpr uint64_t kHandOverPrimitives = 16384;
  uint64_t m_primitivesHeld = 0;
  LostDeviceState m_lostState;

  // Waiting for the display: when swaps come back much faster than the display refreshes
  // (no vertical blank to wait for, as on a virtual display), presents are paced by the clock.
  void ApplySwapInterval();
  void PaceAfterSwap();
  bool m_waitForDisplay = true;
  bool m_paceByClock = false;
  int m_fastSwaps = 0;
  std::chrono::steady_clock::time_point m_lastSwap{};
  std::chrono::nanoseconds m_period{16666667};
};

}  // namespace gpu::gl
