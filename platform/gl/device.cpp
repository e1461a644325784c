#include "platform/gl/device.h"

#include <algorithm>
#include <thread>

#include "platform/gl/formats.h"
#include "platform/gl/programs.h"
#include "platform/gpu_state.h"

namespace gpu::gl {

std::atomic<OwnAntialiasing> g_ownAntialiasing{OwnAntialiasing::None};
std::atomic<bool> g_unpacedPresents{false};
std::atomic<bool> g_drawsSkipped{false};
std::atomic<bool> g_frameAbandoned{false};

namespace {

// One triangle over the whole target; the pixel program decides what each pixel takes. The
// device keeps two clip distances on for every program (its near and far planes): nothing of
// this triangle is clipped by them.
const char* kFullTargetVertex = R"(#version 330 core
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
  gl_ClipDistance[0] = 1.0;
  gl_ClipDistance[1] = 1.0;
}
)";

// A program of kFullTargetVertex and `pixel`, or 0 (with a warning naming `what`).
GLuint LinkFullTargetProgram(const char* pixel, const char* what) {
  std::string log;
  const GLuint vs = CompileShader(GL_VERTEX_SHADER, kFullTargetVertex, &log);
  const GLuint ps = vs ? CompileShader(GL_FRAGMENT_SHADER, pixel, &log) : 0;
  if (!vs || !ps) {
    if (vs) glDeleteShader(vs);
    Warn(std::string(what) + " program failed: " + log);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, ps);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(ps);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(program);
    Warn(std::string(what) + " program failed to link");
    return 0;
  }
  return program;
}

// A colour texture of w x h to draw into and then read from: one level, filtered linearly,
// clamped at its edges. It is left bound to the active unit.
GLuint MakeTargetTexture(GLsizei w, GLsizei h) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return texture;
}

// A renderbuffer of that format and size, with that many samples (0: not multisampled).
GLuint MakeRenderbuffer(GLsizei samples, GLenum format, GLsizei w, GLsizei h) {
  GLuint buffer = 0;
  glGenRenderbuffers(1, &buffer);
  glBindRenderbuffer(GL_RENDERBUFFER, buffer);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
  return buffer;
}

// Each picture pixel covers 3/2 x 3/2 frame pixels: in each direction one whole frame pixel
// and half of the next (weights 2/3 and 1/3), the heavier one first for even pixels and last
// for odd ones. One bilinear tap placed a third of the way from the heavier pixel's centre
// toward the lighter one's weighs the 2 x 2 frame pixels exactly so: a box filter.
const char* kThirdsPixel = R"(#version 330 core
uniform sampler2D plume_frame;
uniform vec2 plume_frameScale;  // 1 / the frame's size in pixels
layout(location = 0) out vec4 o_color;
void main() {
  vec2 picture = floor(gl_FragCoord.xy);
  vec2 pair = floor(picture * 0.5);
  vec2 odd = picture - 2.0 * pair;
  vec2 at = 3.0 * pair + mix(vec2(5.0 / 6.0), vec2(13.0 / 6.0), odd);
  o_color = texture(plume_frame, at * plume_frameScale);
}
)";

}  // namespace

GlDevice::GlDevice(CorePtr core, DeviceType type, uint32_t flags, const PresentParameters& params,
                   bool clipControl, float maxAnisotropy)
    : m_core(std::move(core)),
      m_type(type),
      m_flags(flags),
      m_params(params),
      m_clipControl(clipControl),
      m_maxAnisotropyLimit(maxAnisotropy) {
  m_vsF.values.assign(kVertexFloatRegisters * 4, 0.0f);
  m_psF.values.assign(kPixelFloatRegisters * 4, 0.0f);
  m_vsB.values.assign(kBoolRegisters * 4, 0);
  m_psB.values.assign(kBoolRegisters * 4, 0);
  m_core->onGone = [this](const void* object, uint64_t shaderId) {
    for (Texture*& t : m_textures)
      if (t == object) {
        t = nullptr;
        m_texturesDirty = true;
      }
    if (m_vs == object) m_vs = nullptr;
    if (m_ps == object) m_ps = nullptr;
    if (m_decl == object || m_stream == object || m_indices == object) m_inputDirty = true;
    if (m_decl == object) m_decl = nullptr;
    if (m_stream == object) m_stream = nullptr;
    if (m_indices == object) m_indices = nullptr;
    if (shaderId != 0) ForgetPrograms(shaderId);
  };
  m_core->onUnitClobbered = [this] { m_texturesDirty = true; };
}

bool GlDevice::Build() {
  if (!Current()) return false;
  glGenVertexArrays(1, &m_vao);
  glBindVertexArray(m_vao);
  glGenSamplers(kSamplerUnits, m_samplers);
  for (int i = 0; i < kSamplerUnits; ++i) glBindSampler(static_cast<GLuint>(i), m_samplers[i]);
  auto makeUbo = [](size_t bytes) {
    GLuint ubo = 0;
    glGenBuffers(1, &ubo);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
    return ubo;
  };
  m_vsF.ubo = makeUbo(kVertexFloatRegisters * 16);
  m_vsB.ubo = makeUbo(kBoolRegisters * 16);
  m_psF.ubo = makeUbo(kPixelFloatRegisters * 16);
  m_psB.ubo = makeUbo(kBoolRegisters * 16);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_vsF.ubo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_vsB.ubo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, m_psF.ubo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 3, m_psB.ubo);
  if (m_clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Vertex programs clip at the near and far planes themselves (programs.cpp): the depth they
  // write no longer says where those planes are.
  glEnable(GL_CLIP_DISTANCE0);
  glEnable(GL_CLIP_DISTANCE1);
  glFrontFace(GL_CCW);
  ResetState();
  if (!BuildTargets()) return false;
  ApplySwapInterval();
  return true;
}

GlDevice::~GlDevice() {
  if (m_rtSurface) m_rtSurface->Release();
  if (m_dsSurface) m_dsSurface->Release();
  m_core->onGone = nullptr;
  m_core->onUnitClobbered = nullptr;
  // Deleting the context frees every GL object it holds.
  m_core->alive = false;
  if (m_core->context) {
    if (m_core->IsCurrent()) {
      m_core->ReleaseBatchFences();
      SDL_GL_MakeCurrent(nullptr, nullptr);
    }
    SDL_GL_DeleteContext(m_core->context);
    m_core->context = nullptr;
  }
}

void GlDevice::ResetState() {
  const bool depth = m_params.enableAutoDepthStencil;
  m_rs.fill(0);
  for (uint32_t s = 0; s < 256; ++s) m_rs[s] = DefaultRenderState(static_cast<RenderState>(s), depth);
  for (auto& unit : m_ss)
    for (uint32_t s = 0; s < 16; ++s) unit[s] = DefaultSamplerState(static_cast<SamplerState>(s));
  for (uint32_t stage = 0; stage < 8; ++stage)
    for (uint32_t s = 0; s < 8; ++s)
      m_tss[stage][s] = DefaultTextureStageState(stage, static_cast<TextureStageState>(s));
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto& t : m_transforms) std::copy(kIdentity, kIdentity + 16, t.begin());
  ++m_transformSerial;
  m_textures.fill(nullptr);
  m_vs = nullptr;
  m_ps = nullptr;
  m_decl = nullptr;
  m_stream = nullptr;
  m_streamOffset = m_streamStride = 0;
  m_indices = nullptr;
  std::fill(m_vsF.values.begin(), m_vsF.values.end(), 0.0f);
  std::fill(m_psF.values.begin(), m_psF.values.end(), 0.0f);
  std::fill(m_vsB.values.begin(), m_vsB.values.end(), 0);
  std::fill(m_psB.values.begin(), m_psB.values.end(), 0);
  m_vsF.dirtyLow = 0;
  m_vsF.dirtyHigh = kVertexFloatRegisters;
  m_psF.dirtyLow = 0;
  m_psF.dirtyHigh = kPixelFloatRegisters;
  m_vsB.dirty = m_psB.dirty = true;
  m_rsDirty = true;
  m_ssDirty.fill(true);
  m_inputDirty = m_texturesDirty = true;
}

bool GlDevice::BuildTargets() {
  const GLsizei w = static_cast<GLsizei>(m_params.backBufferWidth);
  const GLsizei h = static_cast<GLsizei>(m_params.backBufferHeight);
  GLint samples = 0;
  const uint32_t type = static_cast<uint32_t>(m_params.multiSampleType);
  if (type >= 2) {
    samples = static_cast<GLint>(type);
  } else if (type == 1) {
    // The non-maskable type: quality q picks the (q + 1)th sample count offered.
    GLint max = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max);
    std::vector<GLint> counts;
    for (GLint n = 2; n <= max; n *= 2) counts.push_back(n);
    if (!counts.empty())
      samples = counts[std::min<size_t>(m_params.multiSampleQuality, counts.size() - 1)];
  }
  const OwnAntialiasing own = g_ownAntialiasing.load();
  m_ownMultisample = false;
  m_scaleUp = m_scaleDown = 1;
  if (own == OwnAntialiasing::Multisample4 && samples < 4) {
    GLint max = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max);
    if (max >= 4) {
      samples = 4;
      m_ownMultisample = true;
    }
  } else if ((own == OwnAntialiasing::Supersample2x2 || own == OwnAntialiasing::Supersample3x3Per2x2) &&
             samples <= 1) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (2 * w <= maxSize && 2 * h <= maxSize) {
      m_scaleUp = own == OwnAntialiasing::Supersample2x2 ? 2 : 3;
      m_scaleDown = own == OwnAntialiasing::Supersample2x2 ? 1 : 2;
    }
  }
  // Without its filter program a 3/2 frame could not come down to the picture: drawn unsmoothed.
  if (m_scaleDown > 1 && !BuildThirdsProgram()) m_scaleUp = m_scaleDown = 1;
  m_multisampled = samples > 1;
  const GLsizei sw = Scaled(w), sh = Scaled(h);
  glGenFramebuffers(1, &m_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  if (m_scaleDown > 1) {
    m_frameTexture = MakeTargetTexture(sw, sh);
    m_texturesDirty = true;  // the active unit now holds the frame
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frameTexture, 0);
  } else {
    m_color = MakeRenderbuffer(m_multisampled ? samples : 0, GL_RGBA8, sw, sh);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
  }
  if (m_params.enableAutoDepthStencil) {
    GLenum internal = DepthInternalFormat(m_params.autoDepthStencilFormat);
    if (!internal) return false;
    m_depth = MakeRenderbuffer(m_multisampled ? samples : 0, internal, sw, sh);
    GLenum attachment = HasStencil(m_params.autoDepthStencilFormat) ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                    : GL_DEPTH_ATTACHMENT;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_depth);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  if (NeedsResolve()) {
    glGenFramebuffers(1, &m_resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
    m_resolveColor = MakeRenderbuffer(0, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_resolveColor);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  // Points and lines keep their width in picture pixels when the frame is supersampled.
  glPointSize(static_cast<GLfloat>(m_scaleUp) / static_cast<GLfloat>(m_scaleDown));
  glLineWidth(static_cast<GLfloat>(m_scaleUp) / static_cast<GLfloat>(m_scaleDown));
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glViewport(0, 0, sw, sh);
  // A new target starts black and at the far plane.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(StoredDepth(1.0f));
  glClear(GL_COLOR_BUFFER_BIT | (m_depth ? GL_DEPTH_BUFFER_BIT : 0));
  m_rsDirty = true;
  m_resolveCurrent = false;

  SurfaceDesc rt;
  rt.format = m_params.backBufferFormat;
  rt.usage = kUsageRenderTarget;
  rt.multiSample = m_params.multiSampleType;
  rt.multiSampleQuality = m_params.multiSampleQuality;
  rt.width = m_params.backBufferWidth;
  rt.height = m_params.backBufferHeight;
  m_rtSurface = new GlSurface(rt);
  if (m_params.enableAutoDepthStencil) {
    SurfaceDesc ds = rt;
    ds.format = m_params.autoDepthStencilFormat;
    ds.usage = kUsageDepthStencil;
    m_dsSurface = new GlSurface(ds);
  }
  return true;
}

void GlDevice::FreeTargets() {
  if (m_rtSurface) m_rtSurface->Release();
  if (m_dsSurface) m_dsSurface->Release();
  m_rtSurface = m_dsSurface = nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint fbos[2] = {m_fbo, m_resolveFbo};
  GLuint rbs[3] = {m_color, m_depth, m_resolveColor};
  glDeleteFramebuffers(2, fbos);
  glDeleteRenderbuffers(3, rbs);
  glDeleteTextures(1, &m_frameTexture);
  m_fbo = m_resolveFbo = m_color = m_depth = m_resolveColor = m_frameTexture = 0;
  glDeleteFramebuffers(1, &m_layerFbo);
  glDeleteTextures(1, &m_layerColor);
  m_layerFbo = m_layerColor = 0;
  m_layerDivisor = 0;
  m_inLayer = m_layerBound = false;
}

void GlDevice::ApplySwapInterval() {
  m_waitForDisplay = m_params.presentationInterval != kPresentIntervalImmediate &&
                     !g_unpacedPresents.load();
  const bool set = SDL_GL_SetSwapInterval(m_waitForDisplay ? 1 : 0) == 0;
  m_paceByClock = m_waitForDisplay && !set;
  m_fastSwaps = 0;
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(m_core->window);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    m_period = std::chrono::nanoseconds(1000000000LL / mode.refresh_rate);
  else
    m_period = std::chrono::nanoseconds(16666667);
  m_lastSwap = std::chrono::steady_clock::now();
}

void GlDevice::PaceAfterSwap() {
  if (!m_waitForDisplay) return;
  auto now = std::chrono::steady_clock::now();
  if (!m_paceByClock) {
    // Thirty swaps in a row at under half a refresh period: nothing waits for the display.
    m_fastSwaps = now - m_lastSwap < m_period / 2 ? m_fastSwaps + 1 : 0;
    if (m_fastSwaps >= 30) m_paceByClock = true;
    m_lastSwap = now;
    return;
  }
  auto next = m_lastSwap + m_period;
  if (now < next) {
    std::this_thread::sleep_until(next);
    m_lastSwap = next;
  } else {
    m_lastSwap = now;  // late: start counting from here
  }
}

void GlDevice::ReleaseThread() {
  if (m_core->IsCurrent()) {
    m_core->KeepBatchFence();
    SDL_GL_MakeCurrent(nullptr, nullptr);
  }
}

Result GlDevice::TestCooperativeLevel() { return m_lostState.Poll(); }

bool GlDevice::BeginFragmentCount() {
  if (!Current() || !epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) return false;
  if (m_fragmentQueries[0] == 0) glGenQueries(2, m_fragmentQueries);
  glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, m_fragmentQueries[0]);
  glBeginQuery(GL_SAMPLES_PASSED, m_fragmentQueries[1]);
  return glGetError() == GL_NO_ERROR;
}

bool GlDevice::EndFragmentCount(uint64_t& shaded, uint64_t& written) {
  if (!Current() || m_fragmentQueries[0] == 0) return false;
  glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint64 counts[2] = {0, 0};
  glGetQueryObjectui64v(m_fragmentQueries[0], GL_QUERY_RESULT, &counts[0]);
  glGetQueryObjectui64v(m_fragmentQueries[1], GL_QUERY_RESULT, &counts[1]);
  shaded = counts[0];
  written = counts[1];
  return glGetError() == GL_NO_ERROR;
}

Result GlDevice::Reset(const PresentParameters& params) {
  if (!Current()) return kErrDeviceLost;
  if (m_inScene) return kErrInvalidCall;
  if (!m_lostState.MayReset()) return kErrDeviceLost;
  if (m_core->liveDefault > 0) return kErrInvalidCall;
  if ((m_rtSurface && m_rtSurface->References() > 1) ||
      (m_dsSurface && m_dsSurface->References() > 1))
    return kErrInvalidCall;
  if (DepthInternalFormat(params.autoDepthStencilFormat) == 0 && params.enableAutoDepthStencil)
    return kErrInvalidCall;
  FreeTargets();
  m_params = params;
  if (m_params.backBufferWidth == 0) m_params.backBufferWidth = 1;
  if (m_params.backBufferHeight == 0) m_params.backBufferHeight = 1;
  ResetState();
  if (!BuildTargets()) return kErrNotAvailable;
  ApplySwapInterval();
  m_lostState.Restored();
  return kOk;
}

Result GlDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  if (m_inLayer) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  if ((flags & (kClearZBuffer | kClearStencil)) && !m_depth) return kErrInvalidCall;
  if ((flags & kClearStencil) && !HasStencil(m_params.autoDepthStencilFormat))
    return kErrInvalidCall;
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  // A clear writes whatever the masks and the scissor say for drawing.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  GLbitfield bits = 0;
  if (flags & kClearTarget) {
    glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                 (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & kClearZBuffer) {
    glClearDepth(StoredDepth(z));
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & kClearStencil) {
    glClearStencil(static_cast<GLint>(stencil));
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits) glClear(bits);
  m_rsDirty = true;
  m_resolveCurrent = false;
  return kOk;
}

Result GlDevice::BeginScene() {
  if (m_inScene) return kErrInvalidCall;
  m_inScene = true;
  return kOk;
}

Result GlDevice::EndScene() {
  if (!m_inScene) return kErrInvalidCall;
  m_inScene = false;
  return kOk;
}

void GlDevice::Resolve() {
  if (!NeedsResolve() || m_resolveCurrent) return;
  m_resolveCurrent = true;
  const GLint w = static_cast<GLint>(m_params.backBufferWidth);
  const GLint h = static_cast<GLint>(m_params.backBufferHeight);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  m_rsDirty = true;
  m_core->KeepBatchFence();  // another target hands over what was drawn before it
  if (m_frameTexture) return ResolveThirds();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
  // Halving with linear filtering samples each picture pixel at the corner shared by its four
  // supersamples: their exact average.
  glBlitFramebuffer(0, 0, Scaled(w), Scaled(h), 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                    Supersampled() ? GL_LINEAR : GL_NEAREST);
}

bool GlDevice::BuildThirdsProgram() {
  if (m_thirdsProgram) return true;
  m_thirdsProgram = LinkFullTargetProgram(kThirdsPixel, "3/2 filter");
  if (!m_thirdsProgram) return false;
  m_thirdsScale = glGetUniformLocation(m_thirdsProgram, "plume_frameScale");  // unit 0
  return true;
}

void GlDevice::ResolveThirds() {
  const GLsizei w = static_cast<GLsizei>(m_params.backBufferWidth);
  const GLsizei h = static_cast<GLsizei>(m_params.backBufferHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
  glViewport(0, 0, w, h);
  BeginFullTargetDraw(m_thirdsProgram, m_thirdsScale, m_frameTexture);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EndFullTargetDraw();
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glViewport(0, 0, Scaled(w), Scaled(h));
}

Result GlDevice::Present() {
  if (m_inScene) return kErrInvalidCall;
  if (m_inLayer) EndLayer(nullptr, 0);
  if (m_lostState.OnPresent() != kOk) return kErrDeviceLost;
  if (!Current()) return kErrDeviceLost;
  // A frame whose draws were skipped (a still run passing over the frames it does not keep, or
  // the frame a close request interrupted) has nothing new to show, so it is not presented.
  // That also spares the software rasterizer a flush per passed-over frame, and each flush is
  // a chance for a race inside that driver: its drawing thread may free a finished batch's
  // fence while the last worker thread is still unlocking it, which corrupts the heap (seen
  // once in some 70 still runs before this).
  if (DrawsOff()) return kOk;
  Resolve();
  const GLint w = static_cast<GLint>(m_params.backBufferWidth);
  const GLint h = static_cast<GLint>(m_params.backBufferHeight);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(m_core->window, &dw, &dh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, NeedsResolve() ? m_resolveFbo : m_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Our row 0 is the top; the window's is the bottom.
  m_core->KeepBatchFence();
  glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                    (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
  // The frame goes to the rasterizer under a fence of ours, so that the swap's own flush finds
  // nothing new to hand over and waits on that fence.
  m_core->KeepBatchFence();
  SDL_GL_SwapWindow(m_core->window);
  m_core->KeepBatchFence();
  PaceAfterSwap();
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  m_rsDirty = true;
  return kOk;
}

Result GlDevice::GetRenderTarget(uint32_t index, Surface** surface) {
  if (!surface || index != 0 || !m_rtSurface) return kErrInvalidCall;
  m_rtSurface->AddRef();
  *surface = m_rtSurface;
  return kOk;
}

Result GlDevice::GetDepthStencilSurface(Surface** surface) {
  if (!surface) return kErrInvalidCall;
  if (!m_dsSurface) return kErrNotAvailable;
  m_dsSurface->AddRef();
  *surface = m_dsSurface;
  return kOk;
}

Result GlDevice::SetRenderState(RenderState state, uint32_t value) {
  uint32_t s = static_cast<uint32_t>(state);
  if (s >= m_rs.size()) return kErrInvalidCall;
  if (m_rs[s] != value) {
    m_rs[s] = value;
    m_rsDirty = true;
  }
  return kOk;
}

Result GlDevice::GetRenderState(RenderState state, uint32_t* value) {
  uint32_t s = static_cast<uint32_t>(state);
  if (!value || s >= m_rs.size()) return kErrInvalidCall;
  *value = m_rs[s];
  return kOk;
}

Result GlDevice::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) {
  int slot = SamplerSlot(sampler);
  uint32_t s = static_cast<uint32_t>(state);
  if (slot < 0 || s >= 16) return kErrInvalidCall;
  if (m_ss[static_cast<size_t>(slot)][s] != value) {
    m_ss[static_cast<size_t>(slot)][s] = value;
    m_ssDirty[static_cast<size_t>(slot)] = true;
  }
  return kOk;
}

Result GlDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
  uint32_t s = static_cast<uint32_t>(state);
  if (stage >= 8 || s >= 8) return kErrInvalidCall;
  m_tss[stage][s] = value;
  return kOk;
}

Result GlDevice::SetTransform(TransformType type, const float* matrix) {
  if (!matrix) return kErrInvalidCall;
  size_t i = type == TransformType::World ? 0 : type == TransformType::View ? 1 : 2;
  std::copy(matrix, matrix + 16, m_transforms[i].begin());
  ++m_transformSerial;
  return kOk;
}

Result GlDevice::SetTexture(uint32_t sampler, Texture* texture) {
  int slot = SamplerSlot(sampler);
  if (slot < 0) return kErrInvalidCall;
  if (texture && static_cast<GlTexture*>(texture)->GetPool() != Pool::Default)
    return kErrInvalidCall;
  if (m_textures[static_cast<size_t>(slot)] != texture) {
    m_textures[static_cast<size_t>(slot)] = texture;
    m_texturesDirty = true;
  }
  return kOk;
}

Result GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, Texture** texture) {
  GlFormat g;
  if (!texture || width == 0 || height == 0 || !ToGlFormat(format, &g) || pool == Pool::Managed)
    return kErrInvalidCall;
  if ((usage & kUsageAutoGenMipmap) && pool != Pool::Default) return kErrInvalidCall;
  if (levels > FullMipCount(width, height)) return kErrInvalidCall;
  GLint maxSize = 0;
  if (pool == Pool::Default) {
    if (!Current()) return kErrDeviceLost;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > static_cast<uint32_t>(maxSize) || height > static_cast<uint32_t>(maxSize))
      return kErrInvalidCall;
    glActiveTexture(GL_TEXTURE0);
  }
  *texture = new GlTexture(m_core, width, height, levels, usage, format, pool);
  if (pool == Pool::Default) {
    if (glGetError() == GL_OUT_OF_MEMORY) {
      (*texture)->Release();
      *texture = nullptr;
      return kErrOutOfVideoMemory;
    }
    m_texturesDirty = true;
  }
  return kOk;
}

Result GlDevice::UpdateTexture(Texture* source, Texture* destination) {
  auto* src = static_cast<GlTexture*>(source);
  auto* dst = static_cast<GlTexture*>(destination);
  if (!src || !dst || src->GetPool() != Pool::SystemMem || dst->GetPool() != Pool::Default)
    return kErrInvalidCall;
  if (src->GetFormat() != dst->GetFormat() || src->Width() != dst->Width() ||
      src->Height() != dst->Height() || src->IsLocked() || dst->IsLocked())
    return kErrInvalidCall;
  if (!src->IsDirty()) return kOk;
  if (!Current()) return kErrDeviceLost;
  glActiveTexture(GL_TEXTURE0);
  const Rect r = src->Dirty();
  const uint32_t bpp = BytesPerTexel(src->GetFormat());
  const uint8_t* first = src->Bytes(0).data() + static_cast<size_t>(r.top) * src->Pitch(0) +
                         static_cast<size_t>(r.left) * bpp;
  dst->Upload(0, r, first, src->Pitch(0));
  // Lower levels present on both sides follow whole.
  const uint32_t levels = std::min(src->GetLevelCount(), dst->GetLevelCount());
  for (uint32_t level = 1; level < levels; ++level) {
    Rect whole{0, 0, static_cast<int32_t>(src->Width(level)), static_cast<int32_t>(src->Height(level))};
    dst->Upload(level, whole, src->Bytes(level).data(), src->Pitch(level));
  }
  dst->MarkMipsStale();
  src->ClearDirty();
  m_texturesDirty = true;
  return kOk;
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool,
                                    VertexBuffer** buffer) {
  if (!buffer || length == 0 || pool == Pool::Managed) return kErrInvalidCall;
  if (pool == Pool::Default && !Current()) return kErrDeviceLost;
  *buffer = new GlVertexBuffer(m_core, length, usage, pool);
  if (pool == Pool::Default && glGetError() == GL_OUT_OF_MEMORY) {
    (*buffer)->Release();
    *buffer = nullptr;
    return kErrOutOfVideoMemory;
  }
  m_inputDirty = true;
  return kOk;
}

Result GlDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                   IndexBuffer** buffer) {
  if (!buffer || length == 0 || pool == Pool::Managed) return kErrInvalidCall;
  if (format != Format::Index16 && format != Format::Index32) return kErrInvalidCall;
  if (pool == Pool::Default && !Current()) return kErrDeviceLost;
  *buffer = new GlIndexBuffer(m_core, length, usage, format, pool);
  if (pool == Pool::Default && glGetError() == GL_OUT_OF_MEMORY) {
    (*buffer)->Release();
    *buffer = nullptr;
    return kErrOutOfVideoMemory;
  }
  return kOk;
}

Result GlDevice::CreateVertexDeclaration(const VertexElement* elements, size_t count,
                                         VertexDeclaration** declaration) {
  if (!declaration || !IsValidDeclaration(elements, count)) return kErrInvalidCall;
  *declaration = new GlVertexDeclaration(m_core, std::vector<VertexElement>(elements, elements + count));
  return kOk;
}

Result GlDevice::SetVertexDeclaration(VertexDeclaration* declaration) {
  if (m_decl != declaration) {
    m_decl = declaration;
    m_inputDirty = true;
  }
  return kOk;
}

Result GlDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                 uint32_t stride) {
  if (stream != 0) return kErrInvalidCall;
  if (buffer && static_cast<GlVertexBuffer*>(buffer)->core.desc.pool != Pool::Default)
    return kErrInvalidCall;
  if (m_stream != buffer || m_streamOffset != offset || m_streamStride != stride) {
    m_stream = buffer;
    m_streamOffset = offset;
    m_streamStride = stride;
    m_inputDirty = true;
  }
  return kOk;
}

Result GlDevice::SetIndices(IndexBuffer* buffer) {
  if (buffer && static_cast<GlIndexBuffer*>(buffer)->core.desc.pool != Pool::Default)
    return kErrInvalidCall;
  if (m_indices != buffer) {
    m_indices = buffer;
    m_inputDirty = true;
  }
  return kOk;
}

Result GlDevice::ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
  if (!pixels || !width || !height) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  Resolve();
  const uint32_t w = m_params.backBufferWidth, h = m_params.backBufferHeight;
  pixels->assign(static_cast<size_t>(w) * h, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, NeedsResolve() ? m_resolveFbo : m_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  m_core->KeepBatchFence();  // as before a swap: the read's own flush finds nothing new
  // Row 0 of our target is the top of the picture, the order the image wants.
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE,
               pixels->data());
  m_core->KeepBatchFence();
  for (uint32_t& p : *pixels) p |= 0xFF000000u;
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  *width = w;
  *height = h;
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Layers

namespace {

// Each pixel takes the layer's texel under it.
const char* kLayerPixel = R"(#version 330 core
uniform sampler2D plume_layer;
uniform vec2 plume_frameScale;  // 1 / the frame's size in pixels
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(plume_layer, gl_FragCoord.xy * plume_frameScale); }
)";

}  // namespace

bool GlDevice::BuildLayer(uint32_t divisor) {
  if (m_layerFbo && m_layerDivisor == divisor) return true;
  if (!m_layerProgram) {
    m_layerProgram = LinkFullTargetProgram(kLayerPixel, "layer");
    if (!m_layerProgram) return false;
    m_layerScale = glGetUniformLocation(m_layerProgram, "plume_frameScale");
  }
  glDeleteFramebuffers(1, &m_layerFbo);
  glDeleteTextures(1, &m_layerColor);
  m_layerColor = MakeTargetTexture(LayerSize(m_params.backBufferWidth, divisor),
                                   LayerSize(m_params.backBufferHeight, divisor));
  m_texturesDirty = true;  // the active unit now holds the layer
  glGenFramebuffers(1, &m_layerFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_layerFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_layerColor, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  m_rsDirty = true;
  if (!complete) {
    glDeleteFramebuffers(1, &m_layerFbo);
    glDeleteTextures(1, &m_layerColor);
    m_layerFbo = m_layerColor = 0;
    return false;
  }
  m_layerDivisor = divisor;
  return true;
}

Result GlDevice::BeginLayer(uint32_t divisor) {
  if (!m_inScene || m_inLayer || divisor == 0) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  m_inLayer = true;
  // Without a layer of its own the draws go to the frame: the same picture, at full cost.
  if (divisor == 1 || DrawsOff() || !BuildLayer(divisor)) return kOk;
  m_core->KeepBatchFence();  // changing targets hands over what was drawn before
  glBindFramebuffer(GL_FRAMEBUFFER, m_layerFbo);
  // The layer spans the same view as the frame, each of its pixels about divisor x divisor
  // of the picture's.
  glViewport(0, 0, LayerSize(m_params.backBufferWidth, divisor),
             LayerSize(m_params.backBufferHeight, divisor));
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);  // nothing drawn, and all of the frame shows through
  glClear(GL_COLOR_BUFFER_BIT);
  m_layerBound = true;
  m_rsDirty = true;
  return kOk;
}

Result GlDevice::EndLayer(const Rect* rects, uint32_t count) {
  if (!m_inLayer) return kErrInvalidCall;
  m_inLayer = false;
  if (!m_layerBound) return kOk;
  m_layerBound = false;
  m_rsDirty = true;
  if (!Current()) return kErrDeviceLost;
  m_core->KeepBatchFence();
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glViewport(0, 0, Scaled(static_cast<GLsizei>(m_params.backBufferWidth)),
             Scaled(static_cast<GLsizei>(m_params.backBufferHeight)));
  if (!DrawsOff()) CompositeLayer(rects, count);
  return kOk;
}

void GlDevice::CompositeLayer(const Rect* rects, uint32_t count) {
  // The layer holds what was drawn in it, weighted as it would have been over the frame, and
  // in its alpha the share of the frame that still shows through: frame = layer + frame x
  // alpha. The frame's own alpha stays.
  if (rects && count == 0) return;
  m_resolveCurrent = false;
  BeginFullTargetDraw(m_layerProgram, m_layerScale, m_layerColor);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_ONE, GL_SRC_ALPHA, GL_ZERO, GL_ONE);
  glBlendEquation(GL_FUNC_ADD);
  if (!rects) {
    glDrawArrays(GL_TRIANGLES, 0, 3);
  } else {
    // Each rectangle is the same triangle cut down by the scissor, so only its pixels are
    // shaded. Rows of our target run from the top, as the rectangles do. On a supersampled
    // target every edge is scaled and rounded alike, so rectangles that meet still meet
    // without overlapping.
    const GLint w = Scaled(static_cast<GLsizei>(m_params.backBufferWidth));
    const GLint h = Scaled(static_cast<GLsizei>(m_params.backBufferHeight));
    const auto edge = [&](int32_t v, GLint limit) {
      const int64_t scaled = int64_t{std::max(v, 0)} * m_scaleUp / m_scaleDown;
      return static_cast<GLint>(std::min<int64_t>(scaled, limit));
    };
    glEnable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < count; ++i) {
      const GLint x0 = edge(rects[i].left, w), y0 = edge(rects[i].top, h);
      const GLint x1 = edge(rects[i].right, w), y1 = edge(rects[i].bottom, h);
      if (x1 <= x0 || y1 <= y0) continue;
      glScissor(x0, y0, x1 - x0, y1 - y0);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisable(GL_SCISSOR_TEST);
  }
  EndFullTargetDraw();
}

void GlDevice::BeginFullTargetDraw(GLuint program, GLint frameScale, GLuint texture) {
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  glDisable(GL_BLEND);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  m_rsDirty = true;
  glUseProgram(program);
  m_boundProgram = program;
  glUniform2f(frameScale,
              1.0f / static_cast<float>(Scaled(static_cast<GLsizei>(m_params.backBufferWidth))),
              1.0f / static_cast<float>(Scaled(static_cast<GLsizei>(m_params.backBufferHeight))));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(0, 0);
  if (!m_fullTargetVao) glGenVertexArrays(1, &m_fullTargetVao);  // draws no attributes
  glBindVertexArray(m_fullTargetVao);
}

void GlDevice::EndFullTargetDraw() {
  glBindVertexArray(m_vao);
  glBindSampler(0, m_samplers[0]);
  m_texturesDirty = true;
  m_inputDirty = true;
}

}  // namespace gpu::gl
