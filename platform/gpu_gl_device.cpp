/*
 * Implements a Direct3D-style device interface on OpenGL. GlDriver opens the window's context on
 * first use, reports what it offers and hands that one context to one GlDevice. Most setters only
 * store values and raise dirty flags; PrepareDraw turns what changed into GL calls just before a
 * draw. Drawing goes to an off-screen framebuffer whose row 0 is the top of the picture, and
 * Present resolves, flips and swaps it. Device and resources share a GlCore, which moves the
 * context between threads, queues deletions and records that the device is gone.
 */
#include "platform/gpu_gl_device.h"

#include <epoxy/gl.h>
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu_shader_file.h"
#include "platform/gpu_state.h"
#include "platform/window.h"

namespace gpu {

namespace {

// The device reads this when it builds its targets, so a new mode shows after the next Build or
// Reset and leaves the running framebuffer as it is.
std::atomic<OwnAntialiasing> g_ownAntialiasing{OwnAntialiasing::None};
// Looked at in ApplySwapInterval, which runs from Build and Reset; a change in between does not
// touch the swap interval already set.
std::atomic<bool> g_unpacedPresents{false};
// Unlike the two settings above, this one is read on each draw and so acts at once. Relaxed loads
// are enough because no other data is published through the flag.
std::atomic<bool> g_drawsSkipped{false};

// ---------------------------------------------------------------------------------------------
// Context ownership per thread

// A thread that ends with a GL context current would keep it bound for good (another thread
// could never take it); release it when the thread goes.
struct ThreadContextGuard {
  // SDL keeps the current context per thread, so this asks about the ending thread only. If the
  // thread already gave the context up through ReleaseThread, there is nothing to do.
  ~ThreadContextGuard() {
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(nullptr, nullptr);
  }
};
thread_local ThreadContextGuard* t_guard = nullptr;

// A function-local thread_local is constructed when a thread first passes its declaration, so only
// threads that call this get the destructor at exit. Call it wherever a context becomes current on
// a thread; repeated calls on one thread reuse the same guard.
void ArmThreadGuard() {
  thread_local ThreadContextGuard guard;
  t_guard = &guard;
}

void Warn(const std::string& text) { std::fprintf(stderr, "[gpu] %s\n", text.c_str()); }

// ---------------------------------------------------------------------------------------------
// Formats

struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// Returns false for a format with no texture mapping and leaves *out untouched, which lets
// CreateTexture and CheckDeviceFormat use it as the test for support. The swizzle supplies the
// channels the GL format lacks.
bool ToGlFormat(Format f, GlFormat* out) {
  GlFormat g;
  switch (f) {
    case Format::A8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
      break;
    case Format::X8R8G8B8:
      // Stored like A8R8G8B8, but alpha is swizzled to one, so whatever the unused byte holds
      // cannot reach a shader.
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
      break;
    case Format::A8:
      // Kept in the red channel, since core profiles have no alpha-only format. The swizzle makes
      // a sample read as (0, 0, 0, a).
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
      break;
    case Format::R32F:
      g = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case Format::V8U8:
      // Signed normalized bytes sample in the range -1 to 1; the two channels that are not stored
      // read as one.
      g = {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
      break;
    default: return false;
  }
  *out = g;
  return true;
}

// A result of 0 means "not a depth format". Reset, BuildTargets and CheckDeviceMultiSampleType all
// rely on that value to refuse the format.
GLenum DepthInternalFormat(Format f) {
  switch (f) {
    case Format::D24S8: return GL_DEPTH24_STENCIL8;
    case Format::D24X8: return GL_DEPTH_COMPONENT24;
    case Format::D16: return GL_DEPTH_COMPONENT16;
    case Format::D32: return GL_DEPTH_COMPONENT32;
    default: return 0;
  }
}

// Texture rows are 4-byte aligned, as device textures usually are.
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
  // Reached only by a value outside the enumeration, since the switch handles its listed cases by
  // returning.
  return GL_TRIANGLES;
}

// An unlisted value falls back to GL_ONE instead of failing, so a bad state gives a visible blend
// and no GL error. The other translators below also have a default.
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

GLenum GlAddress(uint32_t a) {
  switch (a) {
    case kAddressMirror: return GL_MIRRORED_REPEAT;
    case kAddressClamp: return GL_CLAMP_TO_EDGE;
    case kAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// The state carries a float's bit pattern inside an integer. memcpy reinterprets the bits without
// breaking the aliasing rules; for example 0x3F800000 becomes 1.0, where a cast would give
// 1065353216.
float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// ---------------------------------------------------------------------------------------------
// Built-in programs

const char* kVersionLine = "#version 330 core\n";

// Pre-transformed vertices: pixel (0, 0) is centred on the coordinate (0, 0).
const char* kPositionTVertex = R"(
layout(location = 0) in vec4 a_position;
layout(location = 2) in vec2 a_tex0;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec4 a_color1;
layout(location = 5) in vec2 a_tex1;
uniform vec2 plume_viewport;
out vec4 v_color0;
out vec4 v_color1;
out vec4 v_tex0;
out vec4 v_tex1;
void main() {
  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;
  vec2 ndc = vec2((a_position.x + 0.5) / plume_viewport.x * 2.0 - 1.0,
                  1.0 - (a_position.y + 0.5) / plume_viewport.y * 2.0);
  gl_Position = vec4(ndc * w, a_position.z * w, w);
  v_color0 = a_color0;
  v_color1 = a_color1;
  v_tex0 = vec4(a_tex0, 0.0, 1.0);
  v_tex1 = vec4(a_tex1, 0.0, 1.0);
}
)";

// Untransformed vertices without a vertex shader: world x view x projection (row vectors).
const char* kTransformVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_tex0;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec4 a_color1;
layout(location = 5) in vec2 a_tex1;
uniform mat4 plume_wvp;
out vec4 v_color0;
out vec4 v_color1;
out vec4 v_tex0;
out vec4 v_tex1;
void main() {
  gl_Position = vec4(a_position, 1.0) * plume_wvp;
  v_color0 = a_color0;
  v_color1 = a_color1;
  v_tex0 = vec4(a_tex0, 0.0, 1.0);
  v_tex1 = vec4(a_tex1, 0.0, 1.0);
}
)";

// Stage 0 of the fixed pipeline: select or modulate texture and diffuse colour.
const char* kStagePixel = R"(
#ifdef PLUME_HAS_COLOR0
in vec4 v_color0;
#endif
#ifdef PLUME_HAS_TEX0
in vec4 v_tex0;
#endif
uniform sampler2D s0;
uniform ivec4 plume_stage;   // colour op, colour arg1, colour arg2, texture bound
uniform ivec3 plume_stageA;  // alpha op, alpha arg1, alpha arg2
layout(location = 0) out vec4 o_color;
vec4 plume_arg(int a, vec4 tex, vec4 diffuse) { return a == 2 ? tex : diffuse; }
vec4 plume_op(int op, vec4 a1, vec4 a2, vec4 diffuse) {
  if (op == 1) return diffuse;
  if (op == 2) return a1;
  if (op == 3) return a2;
  return a1 * a2;
}
void main() {
#ifdef PLUME_HAS_COLOR0
  vec4 diffuse = v_color0;
#else
  vec4 diffuse = vec4(1.0);
#endif
#ifdef PLUME_HAS_TEX0
  vec4 tex = plume_stage.w != 0 ? texture(s0, v_tex0.xy) : vec4(1.0);
#else
  vec4 tex = vec4(1.0);
#endif
  vec4 c = plume_op(plume_stage.x, plume_arg(plume_stage.y, tex, diffuse),
                    plume_arg(plume_stage.z, tex, diffuse), diffuse);
  vec4 a = plume_op(plume_stageA.x, plume_arg(plume_stageA.y, tex, diffuse),
                    plume_arg(plume_stageA.z, tex, diffuse), diffuse);
  o_color = vec4(c.rgb, a.a);
}
)";

// Appended to a pixel shader whose main was renamed: the alpha test.
const char* kAlphaTestTail = R"(
uniform int plume_alphaFunc;
uniform float plume_alphaRef;
void main() {
  plume_main();
  float a = floor(clamp(o_color.a, 0.0, 1.0) * 255.0 + 0.5);
  bool pass;
  if (plume_alphaFunc == 1) pass = false;
  else if (plume_alphaFunc == 2) pass = a < plume_alphaRef;
  else if (plume_alphaFunc == 3) pass = a == plume_alphaRef;
  else if (plume_alphaFunc == 4) pass = a <= plume_alphaRef;
  else if (plume_alphaFunc == 5) pass = a > plume_alphaRef;
  else if (plume_alphaFunc == 6) pass = a != plume_alphaRef;
  else if (plume_alphaFunc == 7) pass = a >= plume_alphaRef;
  else pass = true;
  if (!pass) discard;
}
)";

// Returns 0 on failure, with the compiler's log in *log if the caller passed one; the failed
// shader object is deleted here. On success the caller owns the name. The context has to be
// current.
GLuint CompileShader(GLenum stage, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one character is allocated because the reported log length can be 0, and data() is
    // then still a valid place to write to.
    std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    if (log) *log = text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// ---------------------------------------------------------------------------------------------
// The context's shared core: what the device and its resources both reach. Resources hold it
// by shared pointer so that one outliving the device finds it marked dead and frees nothing.

struct GlCore {
  // Turned off by the device's destructor. Every deletion and callback below tests it first, so a
  // resource released after the device makes no GL call on a context that no longer exists.
  bool alive = true;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  // Counts textures and buffers in the default pool. Constructors raise it and destructors lower
  // it, even when the GL deletion itself is only queued, so Reset can tell whether the caller has
  // let go of everything.
  size_t liveDefault = 0;
  // Source of shader ids. It starts at 1 so that 0 can mean "not a shader" in Gone, and ids are
  // not handed out twice, unlike GL names or heap addresses.
  uint64_t nextId = 1;
  bool canClearTextures = false;

  // Deletions requested while the context was not current on the calling thread; they run
  // the next time it is.
  std::mutex pendingMutex;
  std::vector<GLuint> pendingTextures, pendingBuffers, pendingShaders, pendingPrograms;

  bool IsCurrent() const { return SDL_GL_GetCurrentContext() == context; }
  // A context can be current on one thread at a time, so this fails while another thread still
  // holds it; that thread must call ReleaseThread first. After a real switch the guard is armed
  // and queued deletions run. When the context is already current neither step is repeated.
  bool MakeCurrent() {
    if (!alive) return false;
    if (IsCurrent()) return true;
    if (SDL_GL_MakeCurrent(window, context) != 0) return false;
    ArmThreadGuard();
    RunPending();
    return true;
  }
  // Needs the context current on this thread. The lock keeps another thread from adding a name
  // between the delete calls and the clears, which would lose that name without deleting it.
  void RunPending() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (!pendingTextures.empty())
      glDeleteTextures(static_cast<GLsizei>(pendingTextures.size()), pendingTextures.data());
    if (!pendingBuffers.empty())
      glDeleteBuffers(static_cast<GLsizei>(pendingBuffers.size()), pendingBuffers.data());
    for (GLuint s : pendingShaders) glDeleteShader(s);
    for (GLuint p : pendingPrograms) glDeleteProgram(p);
    pendingPrograms.clear();
    pendingTextures.clear();
    pendingBuffers.clear();
    pendingShaders.clear();
  }
  // Safe to call with 0 or from a thread without the context. In the second case the name waits in
  // the queue until MakeCurrent next switches the context in, because a GL delete without a
  // current context has no effect on it. The three functions below follow the same pattern.
  void DeleteTexture(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteTextures(1, &name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingTextures.push_back(name);
    }
  }
  void DeleteBuffer(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteBuffers(1, &name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingBuffers.push_back(name);
    }
  }
  void DeleteProgram(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteProgram(name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingPrograms.push_back(name);
    }
  }
  void DeleteShader(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteShader(name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingShaders.push_back(name);
    }
  }

  // Set by the device: a resource is going (drop bindings to it, and programs built from it
  // when it is a shader), and texture unit 0's binding was changed behind the device's back.
  std::function<void(const void* object, uint64_t shaderId)> onGone;
  std::function<void()> onUnitClobbered;
  // A resource calls this from its destructor with its own address. The device holds plain
  // pointers without references, so this call is what keeps a binding from dangling. shaderId is
  // nonzero for shaders only and also drops the programs linked from them.
  void Gone(const void* object, uint64_t shaderId = 0) {
    if (alive && onGone) onGone(object, shaderId);
  }
  // Texture creation, uploads and mipmap generation bind their texture to the active unit. Telling
  // the device makes the next draw bind the caller's textures again; without it that draw would
  // sample the texture touched last.
  void Clobbered() {
    if (alive && onUnitClobbered) onUnitClobbered();
  }
};

using CorePtr = std::shared_ptr<GlCore>;

// ---------------------------------------------------------------------------------------------
// Resources

class GlSurface : public Surface {
 public:
  explicit GlSurface(const SurfaceDesc& desc) : m_desc(desc) {}
  Result GetDesc(SurfaceDesc* desc) override {
    if (!desc) return kErrInvalidCall;
    *desc = m_desc;
    return kOk;
  }
  // Takes a reference and drops it again, because Release returns the count that remains. A result
  // of 1 means the device's own reference is the only one.
  uint32_t References() {
    AddRef();
    return Release();
  }

 private:
  SurfaceDesc m_desc;
};

// One class covers two kinds of texture. System-memory ones hold their bytes here and have no GL
// name; default-pool ones live in GL and have bytes here only while locked. UpdateTexture carries
// data from the first kind to the second.
class GlTexture : public Texture {
 public:
  // For the default pool the context must be current, as GL calls follow at once; CreateTexture
  // sees to that and checks for lack of memory afterwards.
  GlTexture(CorePtr core, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
            Format format, Pool pool)
      : m_core(std::move(core)), m_usage(usage), m_format(format), m_pool(pool) {
    ToGlFormat(format, &m_gl);
    const bool autoGen = (usage & kUsageAutoGenMipmap) != 0;
    const uint32_t full = FullMipCount(width, height);
    // Zero levels asks for the full chain. With automatic mipmaps GL also gets the full chain, but
    // callers see one level. A 256 x 64 texture runs 128 x 32, 64 x 16 and so on through 4 x 1 and
    // 2 x 1 to 1 x 1, nine levels in all.
    m_glLevels = autoGen || levels == 0 ? full : levels;
    const uint32_t exposed = autoGen ? 1 : m_glLevels;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < m_glLevels; ++i) {
      if (i < exposed) {
        Level l;
        l.width = w;
        l.height = h;
        l.pitch = PitchFor(w, format);
        if (pool == Pool::SystemMem) l.bytes.assign(static_cast<size_t>(l.pitch) * h, 0);
        m_levels.push_back(std::move(l));
      }
      // Each side is halved, rounding down, but stays at least 1; a long thin texture therefore
      // goes on shrinking along its longer side.
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    if (pool == Pool::Default) {
      glGenTextures(1, &m_name);
      glBindTexture(GL_TEXTURE_2D, m_name);
      w = width;
      h = height;
      // The zero block is packed without row padding, so alignment 1 and row length 0 are needed
      // for GL to read it correctly.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      // Every texel starts at 0, as the device's memory would be cleared: cleared in place
      // where the context can, else from a block of zeros.
      const bool clearInPlace = m_core->canClearTextures;
      std::vector<uint8_t> zero;
      // Sized for level 0 and reused for the smaller levels, which read only its beginning.
      if (!clearInPlace) zero.assign(static_cast<size_t>(width) * height * BytesPerTexel(format), 0);
      for (uint32_t i = 0; i < m_glLevels; ++i) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(m_gl.internal),
                     static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, m_gl.format, m_gl.type,
                     clearInPlace ? nullptr : zero.data());
        if (clearInPlace) glClearTexImage(m_name, static_cast<GLint>(i), m_gl.format, m_gl.type, nullptr);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
      // GL's default maximum level is far above the chain made here. Without this limit a texture
      // with a partial chain would count as incomplete and would not sample properly with mipmap
      // filters.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_glLevels - 1));
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, m_gl.swizzle);
      ++m_core->liveDefault;
      m_core->Clobbered();
    }
  }
  ~GlTexture() override {
    if (m_pool == Pool::Default && m_core->alive) {
      --m_core->liveDefault;
      m_core->DeleteTexture(m_name);
    }
    // Called even for system-memory textures; the device simply finds no binding to them, since
    // SetTexture refuses that pool.
    m_core->Gone(this);
  }

  uint32_t GetLevelCount() override { return static_cast<uint32_t>(m_levels.size()); }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override {
    if (!desc || level >= m_levels.size()) return kErrInvalidCall;
    desc->format = m_format;
    desc->type = ResourceType::Surface;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->width = m_levels[level].width;
    desc->height = m_levels[level].height;
    return kOk;
  }

  // A level can be locked once at a time, and CheckTextureLock decides whether pool, usage, flags
  // and rectangle go together; it also yields the effective rectangle in r. bits points at the
  // rectangle's top-left texel, and rows are one full level pitch apart for both pools.
  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override {
    if (!locked || level >= m_levels.size()) return kErrInvalidCall;
    Level& l = m_levels[level];
    if (l.locked) return kErrInvalidCall;
    Rect r;
    if (CheckTextureLock(m_pool, m_usage, flags, l.width, l.height, rect, &r) != kOk)
      return kErrInvalidCall;
    const uint32_t bpp = BytesPerTexel(m_format);
    if (m_pool == Pool::SystemMem) {
      locked->pitch = static_cast<int32_t>(l.pitch);
      // With 4 bytes per texel, a pitch of 256 and a rectangle starting at left 4, top 2, the
      // offset is 2 * 256 + 4 * 4 = 528.
      locked->bits = l.bytes.data() + static_cast<size_t>(r.top) * l.pitch +
                     static_cast<size_t>(r.left) * bpp;
      // The region is marked at lock time, before the caller has written. That works because
      // UpdateTexture refuses a locked source. Locks of lower levels leave no mark.
      if (level == 0 && !(flags & (kLockReadOnly | kLockNoDirtyUpdate))) AddDirty(r);
    } else {
      // A device texture is written through a staging block uploaded at unlock. Its old
      // contents are not read back: a lock of a device texture sees undefined bytes.
      l.staging.assign(static_cast<size_t>(l.pitch) * static_cast<size_t>(r.bottom - r.top), 0);
      locked->pitch = static_cast<int32_t>(l.pitch);
      locked->bits = l.staging.data();
    }
    l.locked = true;
    l.lockedRect = r;
    l.lockFlags = flags;
    return kOk;
  }

  // For a default-pool texture this is where the written rows reach GL, followed by new mipmaps if
  // the texture makes its own. A read-only lock uploads nothing. System-memory textures only clear
  // the lock here.
  Result UnlockRect(uint32_t level) override {
    if (level >= m_levels.size() || !m_levels[level].locked) return kErrInvalidCall;
    Level& l = m_levels[level];
    l.locked = false;
    if (m_pool == Pool::Default && !(l.lockFlags & kLockReadOnly) && m_core->MakeCurrent()) {
      const Rect& r = l.lockedRect;
      Upload(level, r, l.staging.data(), l.pitch);
      if (m_usage & kUsageAutoGenMipmap) GenerateMips();
      l.staging.clear();
      // clear() alone would keep the capacity, and each once-locked level would go on holding
      // memory the size of its largest lock.
      l.staging.shrink_to_fit();
    }
    return kOk;
  }

  // Null marks all of level 0. A rectangle that reaches outside level 0 is refused and leaves the
  // region as it was.
  Result AddDirtyRect(const Rect* rect) override {
    Rect whole{0, 0, static_cast<int32_t>(m_levels[0].width),
               static_cast<int32_t>(m_levels[0].height)};
    if (!rect) {
      m_dirty = whole;
      return kOk;
    }
    if (!IsRectInside(*rect, m_levels[0].width, m_levels[0].height)) return kErrInvalidCall;
    AddDirty(*rect);
    return kOk;
  }

  // Writes rows of a rectangle (rows `pitch` bytes apart) into a level of the GL texture.
  void Upload(uint32_t level, const Rect& r, const uint8_t* rows, uint32_t pitch) {
    const uint32_t bpp = BytesPerTexel(m_format);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The row length is counted in texels, not bytes. An 8-bit texture 5 texels wide has a pitch
    // of 8, giving 8; a 16-bit one 3 wide has a pitch of 8 as well, giving 4. Pitches are
    // multiples of 4, so the supported texel sizes divide them evenly.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / bpp));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, m_gl.format, m_gl.type, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_core->Clobbered();
  }
  void GenerateMips() {
    glBindTexture(GL_TEXTURE_2D, m_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    m_core->Clobbered();
  }

  GLuint Name() const { return m_name; }
  Pool GetPool() const { return m_pool; }
  Format GetFormat() const { return m_format; }
  uint32_t Usage() const { return m_usage; }
  uint32_t Width(uint32_t level = 0) const { return m_levels[level].width; }
  uint32_t Height(uint32_t level = 0) const { return m_levels[level].height; }
  // Looks at all exposed levels, because UpdateTexture copies the lower ones too and must not read
  // a level that is being written.
  bool IsLocked() const {
    for (const Level& l : m_levels)
      if (l.locked) return true;
    return false;
  }
  bool IsDirty() const { return m_dirty.right > m_dirty.left && m_dirty.bottom > m_dirty.top; }
  const Rect& Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = Rect{}; }
  const std::vector<uint8_t>& Bytes(uint32_t level) const { return m_levels[level].bytes; }
  uint32_t Pitch(uint32_t level) const { return m_levels[level].pitch; }

 private:
  struct Level {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bytes;    // system-memory textures
    std::vector<uint8_t> staging;  // device textures, while locked
    bool locked = false;
    Rect lockedRect;
    uint32_t lockFlags = 0;
  };
  // Keeps a single bounding rectangle instead of a list. Marking (0,0)-(4,4) and then
  // (8,8)-(12,12) gives (0,0)-(12,12), so texels in between are sent again; that costs time but
  // changes nothing, as the source holds their current values.
  void AddDirty(const Rect& r) {
    if (!IsDirty()) {
      m_dirty = r;
      return;
    }
    m_dirty.left = std::min(m_dirty.left, r.left);
    m_dirty.top = std::min(m_dirty.top, r.top);
    m_dirty.right = std::max(m_dirty.right, r.right);
    m_dirty.bottom = std::max(m_dirty.bottom, r.bottom);
  }

  CorePtr m_core;
  uint32_t m_usage;
  Format m_format;
  Pool m_pool;
  GlFormat m_gl;
  uint32_t m_glLevels = 1;
  GLuint m_name = 0;
  std::vector<Level> m_levels;
  Rect m_dirty;
};

// Vertex and index buffers keep a copy of their bytes: locks hand out that copy and the
// unlock sends the locked range to the GL buffer.
class GlBufferCore {
 public:
  // A default-pool buffer needs the context current here. In the other pool no GL buffer is made
  // and name stays 0, which is why SetStreamSource and SetIndices refuse such buffers.
  GlBufferCore(CorePtr core, GLenum target, uint32_t length, uint32_t usage, Format format,
               Pool pool, ResourceType type)
      : m_core(std::move(core)), m_target(target), bytes(length, 0) {
    desc.format = format;
    desc.type = type;
    desc.usage = usage;
    desc.pool = pool;
    desc.size = length;
    if (pool == Pool::Default) {
      glGenBuffers(1, &name);
      // The element binding belongs to the vertex array; use the array target to fill it.
      glBindBuffer(GL_COPY_WRITE_BUFFER, name);
      glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr,
                   (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
      ++m_core->liveDefault;
    }
  }
  // The owner's address is passed in because bindings point at the vertex or index buffer object,
  // not at this core inside it.
  void Free(const void* owner) {
    if (desc.pool == Pool::Default && m_core->alive) {
      --m_core->liveDefault;
      m_core->DeleteBuffer(name);
    }
    m_core->Gone(owner);
  }
  // Hands out a pointer into the copy, so a lock neither waits for the GPU nor needs the context.
  // Discard and no-overwrite are for dynamic buffers only, and read-only cannot be combined with
  // discard.
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data || locked) return kErrInvalidCall;
    if ((flags & (kLockDiscard | kLockNoOverwrite)) && !(desc.usage & kUsageDynamic))
      return kErrInvalidCall;
    if ((flags & kLockReadOnly) && (flags & kLockDiscard)) return kErrInvalidCall;
    // Size 0 means "to the end": offset 96 in a 256-byte buffer locks 160 bytes. An offset at or
    // past the end leaves 0, which the next line refuses.
    if (size == 0) size = offset < desc.size ? desc.size - offset : 0;
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap around and pass the
    // test.
    if (static_cast<uint64_t>(offset) + size > desc.size || size == 0) return kErrInvalidCall;
    locked = true;
    lockOffset = offset;
    lockSize = size;
    lockFlags = flags;
    *data = bytes.data() + offset;
    return kOk;
  }
  // Sends the locked range to GL by one of three routes, chosen from the flags given at Lock. A
  // read-only lock or a system-memory buffer sends nothing.
  Result Unlock() {
    if (!locked) return kErrInvalidCall;
    locked = false;
    if (desc.pool == Pool::Default && !(lockFlags & kLockReadOnly) && m_core->MakeCurrent()) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, name);
      if (lockFlags & kLockDiscard) {
        // A fresh store: draws still reading the old one are not waited for.
        glBufferData(GL_COPY_WRITE_BUFFER, desc.size, nullptr, GL_DYNAMIC_DRAW);
        // The new store is empty, so a partial discard has to send the whole copy. A discard of
        // the full range goes on below and is filled by one of the ordinary routes.
        if (lockOffset != 0 || lockSize != desc.size) {
          // The parts outside the lock keep what the copy holds.
          glBufferSubData(GL_COPY_WRITE_BUFFER, 0, desc.size, bytes.data());
          return kOk;
        }
      }
      if (lockFlags & kLockNoOverwrite) {
        // The caller promises not to touch what queued draws read: no need to wait for them.
        void* dst = glMapBufferRange(GL_COPY_WRITE_BUFFER, lockOffset, lockSize,
                                     GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                         GL_MAP_INVALIDATE_RANGE_BIT);
        // Mapping can fail; the code then falls through to glBufferSubData, which gives the same
        // contents but may have to wait for earlier draws.
        if (dst) {
          std::memcpy(dst, bytes.data() + lockOffset, lockSize);
          glUnmapBuffer(GL_COPY_WRITE_BUFFER);
          return kOk;
        }
      }
      glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset, lockSize, bytes.data() + lockOffset);
    }
    return kOk;
  }
  Result GetDesc(BufferDesc* out) const {
    if (!out) return kErrInvalidCall;
    *out = desc;
    return kOk;
  }

  CorePtr m_core;
  GLenum m_target;
  std::vector<uint8_t> bytes;
  BufferDesc desc;
  GLuint name = 0;
  bool locked = false;
  uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
};

class GlVertexBuffer : public VertexBuffer {
 public:
  GlVertexBuffer(CorePtr core, uint32_t length, uint32_t usage, Pool pool)
      : core(std::move(core), GL_ARRAY_BUFFER, length, usage, Format::Unknown, pool,
             ResourceType::VertexBuffer) {}
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return core.Lock(offset, size, data, flags);
  }
  Result Unlock() override { return core.Unlock(); }
  Result GetDesc(BufferDesc* desc) override { return core.GetDesc(desc); }
  GlBufferCore core;
  ~GlVertexBuffer() override { core.Free(this); }
};

class GlIndexBuffer : public IndexBuffer {
 public:
  GlIndexBuffer(CorePtr core, uint32_t length, uint32_t usage, Format format, Pool pool)
      : core(std::move(core), GL_ELEMENT_ARRAY_BUFFER, length, usage, format, pool,
             ResourceType::IndexBuffer) {}
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return core.Lock(offset, size, data, flags);
  }
  Result Unlock() override { return core.Unlock(); }
  Result GetDesc(BufferDesc* desc) override { return core.GetDesc(desc); }
  GlBufferCore core;
  ~GlIndexBuffer() override { core.Free(this); }
};

class GlVertexDeclaration : public VertexDeclaration {
 public:
  GlVertexDeclaration(CorePtr core, std::vector<VertexElement> elements)
      : m_core(std::move(core)), m_elements(std::move(elements)) {
    // Found once here so that ApplyProgram can choose between the two built-in vertex stages
    // without walking the elements at each draw.
    for (const VertexElement& e : m_elements)
      if (e.usage == DeclUsage::PositionT) pretransformed = true;
  }
  ~GlVertexDeclaration() override { m_core->Gone(this); }
  const std::vector<VertexElement>& Elements() const override { return m_elements; }
  bool pretransformed = false;

 private:
  CorePtr m_core;
  std::vector<VertexElement> m_elements;
};

// The part that vertex and pixel shader objects share: the source text, the compiled GL names and
// an id for program keys. The create functions compile first and store the name in plain, so an
// object that a caller holds has passed compilation.
class GlShaderBase {
 public:
  GlShaderBase(CorePtr core, std::string source) : core(std::move(core)), source(std::move(source)) {
    // this-> is needed here and below: the parameters have the same names as the members and have
    // already been moved from, so the bare names would refer to emptied objects.
    id = this->core->nextId++;
    // A text search of the source for the declared outputs. ApplyProgram uses the result to build
    // a fixed pixel stage that declares no input the vertex shader fails to supply, which would
    // otherwise stop the program from linking.
    writesColor0 = std::regex_search(this->source, std::regex(R"(\bout\s+vec4\s+v_color0\b)"));
    writesTex0 = std::regex_search(this->source, std::regex(R"(\bout\s+vec4\s+v_tex0\b)"));
  }
  // The owner reports the object itself (bindings point at it).
  void Free(const void* owner) {
    // Once the core is dead the context has taken the shaders with it and no device is left to
    // tell.
    if (!core->alive) return;
    core->DeleteShader(plain);
    core->DeleteShader(alphaTested);
    core->Gone(owner, id);
  }
  CorePtr core;
  std::string source;
  uint64_t id = 0;
  GLuint plain = 0;
  GLuint alphaTested = 0;  // pixel shaders: the variant with the alpha test, made on demand
  // Remembers a failed variant so that a broken shader is compiled and reported once, not at each
  // draw.
  bool alphaTestFailed = false;
  bool writesColor0 = false, writesTex0 = false;  // vertex shaders: varyings the stage reads
};

class GlVertexShader : public VertexShader {
 public:
  GlVertexShader(CorePtr core, std::string source) : base(std::move(core), std::move(source)) {}
  ~GlVertexShader() override { base.Free(this); }
  GlShaderBase base;
};

class GlPixelShader : public PixelShader {
 public:
  GlPixelShader(CorePtr core, std::string source) : base(std::move(core), std::move(source)) {}
  ~GlPixelShader() override { base.Free(this); }
  GlShaderBase base;
};

// ---------------------------------------------------------------------------------------------
// The device

// Ids of the built-in stages in program keys.
constexpr uint64_t kBuiltinPositionT = 1ull << 62;
// Built-in ids start at 2 to the 62nd while shader objects count up from 1, so the two kinds do
// not meet in a program key.
constexpr uint64_t kBuiltinTransform = (1ull << 62) + 1;
// The flags added are 1 for colour, 2 for texture coordinates and 4 for the alpha test, giving
// keys up to this value plus 7 and so up to eight variants.
constexpr uint64_t kBuiltinStage = (1ull << 62) + 2;  // + flags for colour/texcoord inputs

constexpr uint32_t kVertexSamplerUnit = 4;
constexpr int kSamplerUnits = 5;

// A linked program with its uniform locations and the values it was last given. Uniforms belong to
// a program in GL, so the sent values are kept per program too; a cache shared by all would skip
// updates after a program switch. A location of -1 means the program does not have that uniform.
struct Program {
  GLuint name = 0;
  bool failed = false;
  GLint viewport = -1, wvp = -1, stage = -1, stageA = -1, alphaFunc = -1, alphaRef = -1;
  uint32_t sentWidth = 0, sentHeight = 0;
  uint64_t sentTransforms = 0;
  // The starting values here and below are ones the states are not expected to hold, so the first
  // use of a program sends them. The alpha reference is masked to 8 bits and so cannot equal its
  // starting value.
  std::array<GLint, 7> sentStage{{-1, -1, -1, -1, -1, -1, -1}};
  // Values last sent to this program's own uniforms.
  uint32_t sentAlphaFunc = 0xFFFFFFFF, sentAlphaRef = 0xFFFFFFFF;
};

// Setters fill the state fields and dirty flags, and the Apply functions bring GL up to date from
// them. Any code that changes GL state outside those functions has to raise the matching flag, or
// the next draw will trust a stale picture of what GL holds.
class GlDevice : public Device {
 public:
  GlDevice(CorePtr core, DeviceType type, uint32_t flags, const PresentParameters& params,
           bool clipControl, float maxAnisotropy);
  ~GlDevice() override;
  bool Build();  // false when the render target cannot be made

  void LoseAtPresent(long present) { m_loseAtPresent = present; }
  // Each planned loss lasts until a successful Reset: while the device is lost, Present returns
  // before it counts another. With presents 2 and polls 3, two separate losses follow, each
  // reporting "lost" for three polls before Reset is allowed.
  void SimulateLoss(int presents, int polls) {
    m_losePresents = presents;
    m_lostPollsPlanned = polls;
  }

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
  Result ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) override;
  void ReleaseThread() override;

 private:
  // A complete copy of the registers plus one changed interval. Because the copy is complete, the
  // interval may cover untouched registers without harm.
  struct Registers {
    std::vector<float> values;  // 4 per register
    uint32_t dirtyLow = 0, dirtyHigh = 0;  // [low, high) registers to upload
    GLuint ubo = 0;
  };
  // Each flag takes four integers because array elements in a std140 uniform block are 16 bytes
  // apart; only the first is used.
  struct Bools {
    std::vector<int32_t> values;  // 4 per register (x used)
    bool dirty = true;
    GLuint ubo = 0;
  };

  bool Current() { return m_core->MakeCurrent(); }
  void ResetState();
  bool BuildTargets();
  void FreeTargets();
  // Maps the interface's sampler numbers to texture units: pixel samplers keep their number and
  // the vertex texture sampler gets unit 4. -1 means an unknown sampler, which the setters refuse.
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
  bool m_multisampled = false;
  bool m_ownMultisample = false;  // multisampled by OwnAntialiasing, not by the engine's request
  GLint m_scale = 1;              // supersampling factor of the framebuffer's width and height
  bool NeedsResolve() const { return m_multisampled || m_scale > 1; }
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
  // Goes up at each SetTransform and ResetState. A program compares it with the value it last saw,
  // so matrices are multiplied and sent again only when one was set since. It starts above the
  // programs' 0, which forces a first upload.
  uint64_t m_transformSerial = 1;
  GLuint m_boundProgram = 0;
  // Keyed by vertex stage id, pixel stage id and whether the alpha test is on. Failed links are
  // kept as entries as well. A std::map keeps element addresses stable, so the pointer GetProgram
  // returns survives later insertions.
  std::map<std::tuple<uint64_t, uint64_t, bool>, Program> m_programs;
  std::unordered_map<uint64_t, GLuint> m_builtins;

  bool m_inScene = false;
  bool m_lost = false;
  int m_losePresents = 0;
  int m_lostPollsPlanned = 0;
  int m_lostPollsLeft = 0;
  long m_loseAtPresent = 0;
  uint64_t m_presentCount = 0;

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
  // Runs from a resource's destructor, so object is only compared and not used as a resource. The
  // lambda captures this, and the destructor therefore clears it before the device goes.
  m_core->onGone = [this](const void* object, uint64_t shaderId) {
    for (Texture*& t : m_textures)
      if (t == object) {
        t = nullptr;
        m_texturesDirty = true;
      }
    if (m_vs == object) m_vs = nullptr;
    if (m_ps == object) m_ps = nullptr;
    // Must come before the three lines that clear the pointers; after them no comparison could
    // match and the old vertex input would stay set up in GL.
    if (m_decl == object || m_stream == object || m_indices == object) m_inputDirty = true;
    if (m_decl == object) m_decl = nullptr;
    if (m_stream == object) m_stream = nullptr;
    if (m_indices == object) m_indices = nullptr;
    if (shaderId != 0) ForgetPrograms(shaderId);
  };
  m_core->onUnitClobbered = [this] { m_texturesDirty = true; };
}

// Makes the objects that live as long as the device; targets are built separately since Reset
// replaces them. If this returns false the device must not be used, and destroying it deletes the
// context.
bool GlDevice::Build() {
  if (!Current()) return false;
  glGenVertexArrays(1, &m_vao);
  // Core profiles draw only with a vertex array bound. One is enough, as ApplyVertexInput rewrites
  // its contents when the input changes, and it stays bound from here on.
  glBindVertexArray(m_vao);
  glGenSamplers(kSamplerUnits, m_samplers);
  // Sampler objects override the filter and address settings stored in textures, so sampler state
  // stays with the unit whichever texture is bound there.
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
  // Binding points 0 to 3 must keep the order of kBlocks in GetProgram, which ties each shader
  // block to its point by index.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, m_vsF.ubo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_vsB.ubo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, m_psF.ubo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 3, m_psB.ubo);
  // Puts row 0 of a target at the top and makes clip depth run from 0 to 1, the conventions that
  // positions and projection matrices arrive in. CreateDevice refuses a context without this
  // feature.
  if (m_clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glFrontFace(GL_CCW);
  ResetState();
  if (!BuildTargets()) return false;
  ApplySwapInterval();
  return true;
}

GlDevice::~GlDevice() {
  if (m_rtSurface) m_rtSurface->Release();
  if (m_dsSurface) m_dsSurface->Release();
  // The callbacks go first, then the core is marked dead. Resources still held by others keep the
  // core alive in memory and find from the flag that there is nothing left to free or report.
  m_core->onGone = nullptr;
  m_core->onUnitClobbered = nullptr;
  // Deleting the context frees every GL object it holds.
  m_core->alive = false;
  if (m_core->context) {
    if (m_core->IsCurrent()) SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(m_core->context);
    m_core->context = nullptr;
  }
}

// Sets every state to its default and raises all dirty flags, so the next draw sends everything.
// Bindings are cleared without a Release because the device took no references. Linked programs
// and compiled shaders are kept, since shader objects survive a Reset.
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
  // The whole register range is marked, as the zeros just written must replace whatever the
  // uniform buffers still hold.
  m_vsF.dirtyLow = 0;
  m_vsF.dirtyHigh = kVertexFloatRegisters;
  m_psF.dirtyLow = 0;
  m_psF.dirtyHigh = kPixelFloatRegisters;
  m_vsB.dirty = m_psB.dirty = true;
  m_rsDirty = true;
  m_ssDirty.fill(true);
  m_inputDirty = m_texturesDirty = true;
}

// Creates framebuffer, colour and depth storage, an optional resolve target and the surface
// objects. Expects no targets to exist: Reset calls FreeTargets first. Needs the context current
// and m_params already set.
bool GlDevice::BuildTargets() {
  const GLsizei w = static_cast<GLsizei>(m_params.backBufferWidth);
  const GLsizei h = static_cast<GLsizei>(m_params.backBufferHeight);
  GLint samples = 0;
  const uint32_t type = static_cast<uint32_t>(m_params.multiSampleType);
  // From 2 upwards the enumeration's value is the sample count itself.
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
  m_scale = 1;
  // Raises a request for no or two samples to four, but leaves a request for four or more as the
  // caller made it; m_ownMultisample then stays false and the caller's render states keep control.
  if (own == OwnAntialiasing::Multisample4 && samples < 4) {
    GLint max = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &max);
    if (max >= 4) {
      samples = 4;
      m_ownMultisample = true;
    }
  } else if (own == OwnAntialiasing::Supersample2x2 && samples <= 1) {
    // Supersampling is used only on a single-sampled target, so m_scale is 1 whenever the target
    // is multisampled. Resolve depends on this, since GL does not scale while it resolves samples.
    // If the doubled size is too large, the picture is drawn at its plain size.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (2 * w <= maxSize && 2 * h <= maxSize) m_scale = 2;
  }
  m_multisampled = samples > 1;
  const GLsizei sw = w * m_scale, sh = h * m_scale;
  glGenFramebuffers(1, &m_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glGenRenderbuffers(1, &m_color);
  glBindRenderbuffer(GL_RENDERBUFFER, m_color);
  if (m_multisampled)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, sw, sh);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, sw, sh);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
  if (m_params.enableAutoDepthStencil) {
    GLenum internal = DepthInternalFormat(m_params.autoDepthStencilFormat);
    if (!internal) return false;
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    if (m_multisampled)
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal, sw, sh);
    else
      glRenderbufferStorage(GL_RENDERBUFFER, internal, sw, sh);
    // A packed depth-stencil format has to be attached to the combined point; attached as depth
    // only, its stencil part would not be available.
    GLenum attachment = HasStencil(m_params.autoDepthStencilFormat) ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                    : GL_DEPTH_ATTACHMENT;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_depth);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  if (NeedsResolve()) {
    glGenFramebuffers(1, &m_resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
    glGenRenderbuffers(1, &m_resolveColor);
    glBindRenderbuffer(GL_RENDERBUFFER, m_resolveColor);
    // Single-sampled and of picture size, with colour only: Present and ReadBackBuffer read this
    // one when the main target cannot be copied directly.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_resolveColor);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  // Points and lines keep their width in picture pixels when the frame is supersampled.
  glPointSize(static_cast<GLfloat>(m_scale));
  glLineWidth(static_cast<GLfloat>(m_scale));
  // Empties GL's error state, since a driver may reject a wide line. The creation functions read
  // glGetError once after their calls and would otherwise see this old error in place of their
  // own.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  // The viewport covers the full target, supersampled size included, and is set only here because
  // no draw or copy changes it.
  glViewport(0, 0, sw, sh);
  // A new target starts black and at the far plane.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | (m_depth ? GL_DEPTH_BUFFER_BIT : 0));
  // The masks forced open for this clear may differ from the render states, so the next draw has
  // to apply those again.
  m_rsDirty = true;

  SurfaceDesc rt;
  rt.format = m_params.backBufferFormat;
  rt.usage = kUsageRenderTarget;
  rt.multiSample = m_params.multiSampleType;
  rt.multiSampleQuality = m_params.multiSampleQuality;
  rt.width = m_params.backBufferWidth;
  rt.height = m_params.backBufferHeight;
  // The reference that comes with the new object is the device's own. GetRenderTarget adds one per
  // caller, which is how Reset notices that a surface is still held outside.
  m_rtSurface = new GlSurface(rt);
  if (m_params.enableAutoDepthStencil) {
    SurfaceDesc ds = rt;
    ds.format = m_params.autoDepthStencilFormat;
    ds.usage = kUsageDepthStencil;
    m_dsSurface = new GlSurface(ds);
  }
  return true;
}

// Drops the device's surface references and deletes the GL objects. Names that were never created
// are 0, which the delete calls ignore, so this also works without a depth buffer or resolve
// target.
void GlDevice::FreeTargets() {
  if (m_rtSurface) m_rtSurface->Release();
  if (m_dsSurface) m_dsSurface->Release();
  m_rtSurface = m_dsSurface = nullptr;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint fbos[2] = {m_fbo, m_resolveFbo};
  GLuint rbs[3] = {m_color, m_depth, m_resolveColor};
  glDeleteFramebuffers(2, fbos);
  glDeleteRenderbuffers(3, rbs);
  m_fbo = m_resolveFbo = m_color = m_depth = m_resolveColor = 0;
}

// Asks for vertical sync unless the caller wants immediate presents or pacing was switched off. If
// the driver refuses the interval, the clock takes over at once; PaceAfterSwap can also switch to
// it later.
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

// Runs right after each swap. It first only watches the timing; once swaps prove not to wait, it
// sleeps until one period after the last one. The switch to the clock lasts until the next
// ApplySwapInterval.
void GlDevice::PaceAfterSwap() {
  if (!m_waitForDisplay) return;
  auto now = std::chrono::steady_clock::now();
  if (!m_paceByClock) {
    // Thirty swaps in a row at under half a refresh period: nothing waits for the display.
    m_fastSwaps = now - m_lastSwap < m_period / 2 ? m_fastSwaps + 1 : 0;
    // At 60 Hz a swap counts as fast when it returns within about 8.3 ms of the previous one. A
    // single slower swap sets the count back to 0, so a short burst does not trigger the switch.
    if (m_fastSwaps >= 30) m_paceByClock = true;
    m_lastSwap = now;
    return;
  }
  auto next = m_lastSwap + m_period;
  if (now < next) {
    std::this_thread::sleep_until(next);
    // Counts from the planned time and not from when the sleep ended, so that waking late does not
    // lengthen each following frame.
    m_lastSwap = next;
  } else {
    m_lastSwap = now;  // late: start counting from here
  }
}

// Lets another thread take the context. The flush hands queued commands to the driver first, so
// that work issued here is not left sitting in this thread's buffer. Does nothing on a thread that
// does not hold it.
void GlDevice::ReleaseThread() {
  if (m_core->IsCurrent()) {
    glFlush();
    SDL_GL_MakeCurrent(nullptr, nullptr);
  }
}

// Each call while lost uses up one planned poll. With two polls planned the answers are "lost",
// "lost" and then "not reset" until Reset succeeds.
Result GlDevice::TestCooperativeLevel() {
  if (!m_lost) return kOk;
  if (m_lostPollsLeft > 0) {
    --m_lostPollsLeft;
    return kErrDeviceLost;
  }
  return kErrDeviceNotReset;
}

// All refusals come before FreeTargets, so a rejected Reset leaves the old targets and state
// usable. The caller must have ended the scene, released its default-pool resources and returned
// any surfaces it took.
Result GlDevice::Reset(const PresentParameters& params) {
  if (!Current()) return kErrDeviceLost;
  if (m_inScene) return kErrInvalidCall;
  if (m_lost && m_lostPollsLeft > 0) return kErrDeviceLost;
  if (m_core->liveDefault > 0) return kErrInvalidCall;
  // One reference is the device's own, so more than 1 means a caller still holds the surface of a
  // target that is about to be deleted.
  if ((m_rtSurface && m_rtSurface->References() > 1) ||
      (m_dsSurface && m_dsSurface->References() > 1))
    return kErrInvalidCall;
  if (DepthInternalFormat(params.autoDepthStencilFormat) == 0 && params.enableAutoDepthStencil)
    return kErrInvalidCall;
  FreeTargets();
  m_params = params;
  // A side of 0 is raised to 1, since a framebuffer without area would not be complete.
  if (m_params.backBufferWidth == 0) m_params.backBufferWidth = 1;
  if (m_params.backBufferHeight == 0) m_params.backBufferHeight = 1;
  ResetState();
  if (!BuildTargets()) return kErrNotAvailable;
  ApplySwapInterval();
  m_lost = false;
  return kOk;
}

// Clearing depth or stencil requires that the target has it; such a call is refused whole, colour
// included, before anything is written.
Result GlDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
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
    // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF336699 clears to
    // red 0.2, green 0.4, blue 0.6 and alpha 1.
    glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                 (color & 0xFF) / 255.0f, ((color >> 24) & 0xFF) / 255.0f);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & kClearZBuffer) {
    glClearDepth(z);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & kClearStencil) {
    glClearStencil(static_cast<GLint>(stencil));
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits) glClear(bits);
  // Framebuffer binding, scissor and masks were set for the clear, so the next draw must put the
  // render states back.
  m_rsDirty = true;
  return kOk;
}

// Scenes do not nest. PrepareDraw refuses draws outside one, and Present and Reset refuse to run
// inside one.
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

// Copies the drawn picture into the single-sampled target when there is one. Present and
// ReadBackBuffer call it before they read, and the framebuffer bindings are left changed for them
// to set again.
void GlDevice::Resolve() {
  if (!NeedsResolve()) return;
  const GLint w = static_cast<GLint>(m_params.backBufferWidth);
  const GLint h = static_cast<GLint>(m_params.backBufferHeight);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Halving with linear filtering samples each picture pixel at the corner shared by its four
  // supersamples: their exact average.
  glBlitFramebuffer(0, 0, w * m_scale, h * m_scale, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                    m_scale > 1 ? GL_LINEAR : GL_NEAREST);
  m_rsDirty = true;
}

// Resolves, copies the picture to the window upside down, swaps and waits if pacing asks for it. A
// simulated loss returns before any GL work, so that frame does not reach the window.
Result GlDevice::Present() {
  if (m_inScene) return kErrInvalidCall;
  if (m_lost) return kErrDeviceLost;
  ++m_presentCount;
  // The count starts at 1 and takes in only presents made while the device is not lost, so a
  // setting of 3 loses the device at the third such present.
  if (m_loseAtPresent > 0 && m_presentCount == static_cast<uint64_t>(m_loseAtPresent)) {
    m_losePresents = std::max(m_losePresents, 1);
  }
  if (m_losePresents > 0) {
    --m_losePresents;
    m_lost = true;
    m_lostPollsLeft = m_lostPollsPlanned;
    return kErrDeviceLost;
  }
  if (!Current()) return kErrDeviceLost;
  Resolve();
  const GLint w = static_cast<GLint>(m_params.backBufferWidth);
  const GLint h = static_cast<GLint>(m_params.backBufferHeight);
  int dw = 0, dh = 0;
  // The window's size in pixels can differ from the back buffer, after a resize or on a scaled
  // display. The copy then stretches the picture with linear filtering; equal sizes are copied
  // texel for texel.
  SDL_GL_GetDrawableSize(m_core->window, &dw, &dh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, NeedsResolve() ? m_resolveFbo : m_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Our row 0 is the top; the window's is the bottom.
  glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                    (dw == w && dh == h) ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(m_core->window);
  PaceAfterSwap();
  // The default framebuffer was bound for the copy; drawing goes on in our own target.
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  m_rsDirty = true;
  return kOk;
}

// The caller receives its own reference and must release it. Until it does, Reset is refused.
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
  // A repeated value does not raise the flag. This matters because one flag covers all render
  // states, and raising it makes the next draw send the whole set again.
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
    // Sampler state is tracked per unit, so changing one sampler does not resend the others.
    m_ssDirty[static_cast<size_t>(slot)] = true;
  }
  return kOk;
}

Result GlDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) {
  uint32_t s = static_cast<uint32_t>(state);
  if (stage >= 8 || s >= 8) return kErrInvalidCall;
  // Needs no dirty flag: ApplyProgram compares stage 0 with what the program was last sent at each
  // draw that uses the fixed pixel stage.
  m_tss[stage][s] = value;
  return kOk;
}

Result GlDevice::SetTransform(TransformType type, const float* matrix) {
  if (!matrix) return kErrInvalidCall;
  // Indexes the array as world, view, projection; any type other than the first two goes to the
  // projection slot.
  size_t i = type == TransformType::World ? 0 : type == TransformType::View ? 1 : 2;
  std::copy(matrix, matrix + 16, m_transforms[i].begin());
  ++m_transformSerial;
  return kOk;
}

Result GlDevice::SetTexture(uint32_t sampler, Texture* texture) {
  int slot = SamplerSlot(sampler);
  if (slot < 0) return kErrInvalidCall;
  // System-memory textures have no GL object to bind. Their contents must go through UpdateTexture
  // into a default-pool texture first.
  if (texture && static_cast<GlTexture*>(texture)->GetPool() != Pool::Default)
    return kErrInvalidCall;
  if (m_textures[static_cast<size_t>(slot)] != texture) {
    m_textures[static_cast<size_t>(slot)] = texture;
    m_texturesDirty = true;
  }
  return kOk;
}

// Levels of 0 asks for the full chain, and more than the full chain is refused. The managed pool
// is not offered, and automatic mipmaps need the default pool. Only default-pool textures touch
// GL, so the others can be made on a thread without the context.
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
    // GL reports failed storage only through its error state, so this is read after the
    // constructor's calls. Release destroys the half-made texture, which also lowers the live
    // count again.
    if (glGetError() == GL_OUT_OF_MEMORY) {
      (*texture)->Release();
      *texture = nullptr;
      return kErrOutOfVideoMemory;
    }
    m_texturesDirty = true;
  }
  return kOk;
}

// Copies a system-memory texture's changed region into a default-pool texture of the same format
// and size. A clean source succeeds without any GL call. As only level 0 is marked by locks, a
// change to a lower level alone is not sent unless the caller adds a dirty rectangle.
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
  // Points at the first texel of the region inside the full image. Upload still gets the full
  // pitch, so it steps over the parts of each row outside the region.
  const uint8_t* first = src->Bytes(0).data() + static_cast<size_t>(r.top) * src->Pitch(0) +
                         static_cast<size_t>(r.left) * bpp;
  dst->Upload(0, r, first, src->Pitch(0));
  // Lower levels present on both sides follow whole.
  const uint32_t levels = std::min(src->GetLevelCount(), dst->GetLevelCount());
  for (uint32_t level = 1; level < levels; ++level) {
    Rect whole{0, 0, static_cast<int32_t>(src->Width(level)), static_cast<int32_t>(src->Height(level))};
    dst->Upload(level, whole, src->Bytes(level).data(), src->Pitch(level));
  }
  if (dst->Usage() & kUsageAutoGenMipmap) dst->GenerateMips();
  // Cleared only after the uploads. A call that fails before this point keeps the region, and the
  // next call sends it again.
  src->ClearDirty();
  m_texturesDirty = true;
  return kOk;
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool,
                                    VertexBuffer** buffer) {
  if (!buffer || length == 0 || pool == Pool::Managed) return kErrInvalidCall;
  // A system-memory buffer is plain bytes and can be made without the context; only the default
  // pool needs it.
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
  // One vertex stream is supported, so any other index is refused.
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

// True when sample coverage is to replace the alpha test: on a multisampled target, either because
// the samples were our own choice or because one of two render states carries the four-character
// code that applications use to request it.
bool GlDevice::AlphaToCoverage() const {
  return m_multisampled && (m_ownMultisample ||
                            Rs(RenderState::PointSize) == FourCC('A', '2', 'M', '1') ||
                            Rs(RenderState::AdaptiveTessY) == FourCC('A', 'T', 'O', 'C'));
}

// One flag guards the complete set, so after any change all of these states are sent. The target
// is bound again here as well, because Resolve and Present leave the flag raised after moving the
// bindings.
void GlDevice::ApplyRenderStates() {
  if (!m_rsDirty) return;
  m_rsDirty = false;
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  // A depth test without a depth buffer is switched off, whatever the state asks for.
  if (Rs(RenderState::ZEnable) && m_depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlCompare(Rs(RenderState::ZFunc)));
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
  const uint32_t mask = Rs(RenderState::ColorWriteEnable);
  // Bits 0 to 3 stand for red, green, blue and alpha. A value of 7 writes the colour and leaves
  // the alpha already in the target.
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
  // ApplyProgram consults the same AlphaToCoverage test and then leaves out the discard in the
  // pixel shader, so the two methods do not act on the same draw.
  if (AlphaToCoverage() && Rs(RenderState::AlphaTestEnable))
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
  else
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
}

// Handles two independent things: settings of sampler objects, per changed unit, and texture
// bindings, which are all redone together when any of them changed or was disturbed.
void GlDevice::ApplySamplers() {
  for (int unit = 0; unit < kSamplerUnits; ++unit) {
    if (!m_ssDirty[static_cast<size_t>(unit)]) continue;
    m_ssDirty[static_cast<size_t>(unit)] = false;
    const auto& s = m_ss[static_cast<size_t>(unit)];
    GLuint sampler = m_samplers[unit];
    auto at = [&](SamplerState st) { return s[static_cast<uint32_t>(st)]; };
    const uint32_t minF = at(SamplerState::MinFilter), mipF = at(SamplerState::MipFilter);
    const bool linear = minF == kFilterLinear || minF == kFilterAnisotropic;
    GLenum minGl;
    // GL folds minification and mipmap filtering into one value. Linear with a point mip filter
    // gives GL_LINEAR_MIPMAP_NEAREST; with no mip filter only level 0 is read. Anisotropic counts
    // as linear here.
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
    const uint32_t border = at(SamplerState::BorderColor);
    const float bc[4] = {((border >> 16) & 0xFF) / 255.0f, ((border >> 8) & 0xFF) / 255.0f,
                         (border & 0xFF) / 255.0f, ((border >> 24) & 0xFF) / 255.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, bc);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsToFloat(at(SamplerState::MipMapLodBias)));
    // MaxMipLevel names the largest picture that may be used, which in GL terms is the lowest
    // level number: a value of 2 keeps levels 0 and 1 from being sampled.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(at(SamplerState::MaxMipLevel)));
    // The limit stays at 1 when Probe finds no anisotropy support, and the parameter is then left
    // alone because GL would reject it.
    if (m_maxAnisotropyLimit > 1.0f) {
      // With a limit of 16, a request for 32 gives 16 and a request for 0 gives 1. Any other
      // minification filter sets 1, which turns it off again after earlier use.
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
    // Leaves unit 0 active, so uploads that bind a texture without choosing a unit disturb that
    // one.
    glActiveTexture(GL_TEXTURE0);
  }
}

// Rebuilds the vertex array from declaration, stream and index buffer. Any change to one of them
// redoes the whole set.
void GlDevice::ApplyVertexInput() {
  if (!m_inputDirty) return;
  m_inputDirty = false;
  auto* vb = static_cast<GlVertexBuffer*>(m_stream);
  // Must come before the attribute pointers: glVertexAttribPointer records the buffer bound to
  // this target at the time of the call.
  glBindBuffer(GL_ARRAY_BUFFER, vb ? vb->core.name : 0);
  auto* ib = static_cast<GlIndexBuffer*>(m_indices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib ? ib->core.name : 0);
  bool used[6] = {};
  if (m_decl && vb) {
    for (const VertexElement& e : m_decl->Elements()) {
      int loc = AttributeLocation(e.usage, e.usageIndex);
      // Elements with no matching shader input are skipped and do not affect the others.
      if (loc < 0) continue;
      used[loc] = true;
      const GLuint l = static_cast<GLuint>(loc);
      // With a buffer bound, GL takes this pointer as a byte offset. A stream offset of 64 and an
      // element offset of 12 give 76.
      const void* ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(m_streamOffset + e.offset));
      const GLsizei stride = static_cast<GLsizei>(m_streamStride);
      glEnableVertexAttribArray(l);
      switch (e.type) {
        case DeclType::Float1: glVertexAttribPointer(l, 1, GL_FLOAT, GL_FALSE, stride, ptr); break;
        case DeclType::Float2: glVertexAttribPointer(l, 2, GL_FLOAT, GL_FALSE, stride, ptr); break;
        case DeclType::Float3: glVertexAttribPointer(l, 3, GL_FLOAT, GL_FALSE, stride, ptr); break;
        case DeclType::Float4: glVertexAttribPointer(l, 4, GL_FLOAT, GL_FALSE, stride, ptr); break;
        // GL_BGRA as the size swaps the byte order, so a colour packed as 0xAARRGGBB in
        // little-endian memory arrives as red, green, blue, alpha in the range 0 to 1.
        case DeclType::Color: glVertexAttribPointer(l, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr); break;
        case DeclType::UByte4: glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, ptr); break;
        case DeclType::Short2: glVertexAttribPointer(l, 2, GL_SHORT, GL_FALSE, stride, ptr); break;
        case DeclType::Short4: glVertexAttribPointer(l, 4, GL_SHORT, GL_FALSE, stride, ptr); break;
        case DeclType::UByte4N: glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, ptr); break;
      }
    }
  }
  for (GLuint l = 0; l < 6; ++l) {
    if (used[l]) continue;
    // A disabled array makes the shader read the constant set below. Disabling also matters
    // because a leftover pointer could refer to a buffer of a different length or one already
    // deleted.
    glDisableVertexAttribArray(l);
    // A missing colour reads as white, anything else as (0, 0, 0, 1).
    if (l == 3)
      glVertexAttrib4f(l, 1, 1, 1, 1);
    else
      glVertexAttrib4f(l, 0, 0, 0, 1);
  }
}

// Builds a stage on first use and caches it by key. A failure is cached as 0, so it is reported
// once, and GetProgram then marks the program as failed.
GLuint GlDevice::BuiltinShader(uint64_t key) {
  auto it = m_builtins.find(key);
  if (it != m_builtins.end()) return it->second;
  std::string source = kVersionLine;
  GLenum stage = GL_VERTEX_SHADER;
  if (key == kBuiltinPositionT) {
    source += kPositionTVertex;
  } else if (key == kBuiltinTransform) {
    source += kTransformVertex;
  } else {
    stage = GL_FRAGMENT_SHADER;
    // For example a key of kBuiltinStage + 5 has colour input and the alpha test but no texture
    // coordinate.
    const uint64_t flags = key - kBuiltinStage;
    if (flags & 1) source += "#define PLUME_HAS_COLOR0\n";
    if (flags & 2) source += "#define PLUME_HAS_TEX0\n";
    if (flags & 4) {
      std::string body = kStagePixel;
      // The stage's own main is renamed so that the appended tail can supply a main that calls it
      // and then tests the alpha it wrote.
      body = std::regex_replace(body, std::regex(R"(\bvoid\s+main\s*\()"), "void plume_main(");
      source += body + kAlphaTestTail;
    } else {
      source += kStagePixel;
    }
  }
  std::string log;
  GLuint shader = CompileShader(stage, source, &log);
  if (!shader) Warn("built-in shader failed: " + log);
  m_builtins[key] = shader;
  return shader;
}

// Compiles the variant on first need and keeps it in the shader object, which frees it. The pixel
// shader has to write its result to o_color, the name the tail reads. Returns 0 if the variant
// does not compile, and draws that need it then fail.
GLuint GlDevice::AlphaTestedPixel(GlShaderBase& shader) {
  if (shader.alphaTested || shader.alphaTestFailed) return shader.alphaTested;
  std::string body = std::regex_replace(shader.source, std::regex(R"(\bvoid\s+main\s*\()"),
                                        "void plume_main(");
  std::string log;
  shader.alphaTested = CompileShader(GL_FRAGMENT_SHADER, body + kAlphaTestTail, &log);
  if (!shader.alphaTested) {
    shader.alphaTestFailed = true;
    Warn("pixel shader with alpha test failed: " + log);
  }
  return shader.alphaTested;
}

// Drops the programs linked from a shader that is going away. An id can stand in either half of
// the key, since vertex and pixel shaders draw ids from one counter.
void GlDevice::ForgetPrograms(uint64_t shaderId) {
  for (auto it = m_programs.begin(); it != m_programs.end();) {
    if (std::get<0>(it->first) == shaderId || std::get<1>(it->first) == shaderId) {
      m_core->DeleteProgram(it->second.name);
      // GL may give the freed name to a new program. Without this reset ApplyProgram would take
      // the new one for already bound and skip glUseProgram.
      if (m_boundProgram == it->second.name) m_boundProgram = 0;
      it = m_programs.erase(it);
    } else {
      ++it;
    }
  }
}

// Finds or links the program for a pair of stages. A missing stage or a failed link is stored too,
// so later draws with that pair fail quickly without linking or warning again.
Program* GlDevice::GetProgram(uint64_t vsKey, uint64_t psKey, bool alphaTest, GLuint vs, GLuint ps,
                              bool builtinStage) {
  auto key = std::make_tuple(vsKey, psKey, alphaTest);
  auto it = m_programs.find(key);
  if (it != m_programs.end()) return &it->second;
  Program p;
  if (!vs || !ps) {
    p.failed = true;
    return &(m_programs[key] = p);
  }
  p.name = glCreateProgram();
  glAttachShader(p.name, vs);
  glAttachShader(p.name, ps);
  glLinkProgram(p.name);
  GLint ok = 0;
  glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(p.name, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(p.name, length, nullptr, log.data());
    Warn("program link failed: " + log);
    glDeleteProgram(p.name);
    p.name = 0;
    p.failed = true;
    return &(m_programs[key] = p);
  }
  static const char* kBlocks[4] = {"VSConstants", "VSBools", "PSConstants", "PSBools"};
  for (GLuint b = 0; b < 4; ++b) {
    GLuint index = glGetUniformBlockIndex(p.name, kBlocks[b]);
    // A block the shaders do not use is not found and is skipped. The others get the binding
    // points Build attached the register buffers to.
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(p.name, index, b);
  }
  glUseProgram(p.name);
  // Linking makes this program current, so the record of the bound program has to follow, or the
  // next draw could wrongly skip a switch.
  m_boundProgram = p.name;
  static const char* kSamplerNames[5] = {"s0", "s1", "s2", "s3", "vs0"};
  for (GLint unit = 0; unit < 5; ++unit) {
    GLint loc = glGetUniformLocation(p.name, kSamplerNames[unit]);
    // Sampler uniforms keep their value for the program's life, so setting them once after linking
    // is enough. The vertex texture vs0 gets unit 4, matching SamplerSlot.
    if (loc >= 0) glUniform1i(loc, unit);
  }
  p.viewport = glGetUniformLocation(p.name, "plume_viewport");
  p.wvp = glGetUniformLocation(p.name, "plume_wvp");
  p.stage = glGetUniformLocation(p.name, "plume_stage");
  p.stageA = glGetUniformLocation(p.name, "plume_stageA");
  p.alphaFunc = glGetUniformLocation(p.name, "plume_alphaFunc");
  p.alphaRef = glGetUniformLocation(p.name, "plume_alphaRef");
  (void)builtinStage;
  return &(m_programs[key] = p);
}

// Chooses the vertex and pixel stage, fetches their program and sends the uniforms that changed
// since this program last ran. Returns false if the program cannot be used, which makes the draw
// fail.
bool GlDevice::ApplyProgram() {
  auto* decl = static_cast<GlVertexDeclaration*>(m_decl);
  uint64_t vsKey;
  GLuint vs;
  if (m_vs) {
    auto* s = static_cast<GlVertexShader*>(m_vs);
    vsKey = s->base.id;
    vs = s->base.plain;
  } else {
    // Without a vertex shader the declaration decides: positions already in pixels use the first
    // stage, others go through world, view and projection. A set vertex shader takes precedence
    // over both.
    vsKey = decl && decl->pretransformed ? kBuiltinPositionT : kBuiltinTransform;
    vs = BuiltinShader(vsKey);
  }
  // Alpha test applies unless alpha to coverage stands in for it.
  const bool alphaTest = Rs(RenderState::AlphaTestEnable) && !AlphaToCoverage() &&
                         Rs(RenderState::AlphaFunc) != kCmpAlways;
  uint64_t psKey;
  GLuint ps;
  bool builtinStage = false;
  if (m_ps) {
    auto* s = static_cast<GlPixelShader*>(m_ps);
    psKey = s->base.id;
    ps = alphaTest ? AlphaTestedPixel(s->base) : s->base.plain;
  } else {
    // The fixed stage reads the colour and texture coordinate only when the vertex stage
    // writes them.
    uint64_t flags = 3;
    if (m_vs) {
      const GlShaderBase& vsBase = static_cast<GlVertexShader*>(m_vs)->base;
      flags = (vsBase.writesColor0 ? 1 : 0) | (vsBase.writesTex0 ? 2 : 0);
    }
    // Comparison "always" was ruled out above, so the variant with a discard is used only when the
    // test can reject something.
    if (alphaTest) flags |= 4;
    psKey = kBuiltinStage + flags;
    ps = BuiltinShader(psKey);
    builtinStage = true;
  }
  Program* p = GetProgram(vsKey, psKey, alphaTest, vs, ps, builtinStage);
  if (p->failed) return false;
  if (m_boundProgram != p->name) {
    glUseProgram(p->name);
    m_boundProgram = p->name;
  }
  if (p->viewport >= 0 &&
      (p->sentWidth != m_params.backBufferWidth || p->sentHeight != m_params.backBufferHeight)) {
    glUniform2f(p->viewport, static_cast<float>(m_params.backBufferWidth),
                static_cast<float>(m_params.backBufferHeight));
    p->sentWidth = m_params.backBufferWidth;
    p->sentHeight = m_params.backBufferHeight;
  }
  if (p->wvp >= 0 && p->sentTransforms != m_transformSerial) {
    p->sentTransforms = m_transformSerial;
    // Row vectors: p' = p x W x V x P; GLSL's v * M with a column-major upload of the rows
    // gives the same product.
    float wv[16], wvp[16];
    auto mul = [](const float* a, const float* b, float* r) {
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          float s = 0;
          for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
          r[i * 4 + j] = s;
        }
    };
    mul(m_transforms[0].data(), m_transforms[1].data(), wv);
    mul(wv, m_transforms[2].data(), wvp);
    // GL_TRUE tells GL that the array is stored row by row, as the product was computed, so the
    // shader's vector-times-matrix order matches.
    glUniformMatrix4fv(p->wvp, 1, GL_TRUE, wvp);
  }
  if (p->stage >= 0) {
    const auto& t = m_tss[0];
    auto at = [&](TextureStageState s) { return static_cast<GLint>(t[static_cast<uint32_t>(s)]); };
    // The bound-texture flag sits with the operations because the shader reads white when stage 0
    // has no texture.
    const std::array<GLint, 7> stage{{at(TextureStageState::ColorOp), at(TextureStageState::ColorArg1),
                                      at(TextureStageState::ColorArg2), m_textures[0] ? 1 : 0,
                                      at(TextureStageState::AlphaOp), at(TextureStageState::AlphaArg1),
                                      at(TextureStageState::AlphaArg2)}};
    if (stage != p->sentStage) {
      glUniform4i(p->stage, stage[0], stage[1], stage[2], stage[3]);
      glUniform3i(p->stageA, stage[4], stage[5], stage[6]);
      p->sentStage = stage;
    }
  }
  if (alphaTest && p->alphaFunc >= 0) {
    // The reference is cut to 8 bits because the shader compares it with alpha rounded to 0 to
    // 255. A reference of 128 with "greater or equal" lets alpha 0.502 pass, as 0.502 * 255 rounds
    // to 128.
    const uint32_t func = Rs(RenderState::AlphaFunc), ref = Rs(RenderState::AlphaRef) & 0xFF;
    if (p->sentAlphaFunc != func) {
      glUniform1i(p->alphaFunc, static_cast<GLint>(func));
      p->sentAlphaFunc = func;
    }
    if (p->sentAlphaRef != ref) {
      glUniform1f(p->alphaRef, static_cast<float>(ref));
      p->sentAlphaRef = ref;
    }
  }
  return true;
}

// Copies changed registers into the uniform buffers. A register is four floats, or 16 bytes: a
// dirty interval of [10, 13) writes 48 bytes at offset 160.
void GlDevice::UploadConstants() {
  auto upload = [](Registers& r) {
    if (r.dirtyHigh <= r.dirtyLow) return;
    glBindBuffer(GL_UNIFORM_BUFFER, r.ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, static_cast<GLintptr>(r.dirtyLow) * 16,
                    static_cast<GLsizeiptr>(r.dirtyHigh - r.dirtyLow) * 16,
                    r.values.data() + r.dirtyLow * 4);
    r.dirtyLow = r.dirtyHigh = 0;
  };
  upload(m_vsF);
  upload(m_psF);
  auto uploadBools = [](Bools& b) {
    if (!b.dirty) return;
    glBindBuffer(GL_UNIFORM_BUFFER, b.ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(b.values.size() * 4),
                    b.values.data());
    b.dirty = false;
  };
  uploadBools(m_vsB);
  uploadBools(m_psB);
}

// The gate for both draw calls: it needs an open scene, a declaration and an unlocked stream with
// a stride. Constants go last, so their dirty ranges are kept when the program turns out to be
// unusable.
bool GlDevice::PrepareDraw() {
  if (!m_inScene || !m_decl || !m_stream || m_streamStride == 0) return false;
  if (static_cast<GlVertexBuffer*>(m_stream)->core.locked) return false;
  if (!Current()) return false;
  ApplyRenderStates();
  ApplySamplers();
  ApplyVertexInput();
  if (!ApplyProgram()) return false;
  UploadConstants();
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
  // Checked in 64 bits against the buffer's size in bytes. Two triangles from index 6 need indices
  // 6 to 11, so a 16-bit buffer must hold at least 24 bytes.
  if ((static_cast<uint64_t>(startIndex) + count) * indexSize > ib->core.desc.size)
    return kErrInvalidCall;
  if (!PrepareDraw()) return kErrInvalidCall;
  // Comes after PrepareDraw on purpose in effect: checks, state changes and uploads still take
  // place and invalid draws still fail; only the GL draw is left out.
  if (g_drawsSkipped.load(std::memory_order_relaxed)) return kOk;
  glDrawElementsBaseVertex(GlPrimitive(type), static_cast<GLsizei>(count),
                           indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * indexSize),
                           baseVertex);
  (void)minIndex;
  (void)numVertices;
  return kOk;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  if (primitiveCount == 0) return kErrInvalidCall;
  if (!PrepareDraw()) return kErrInvalidCall;
  if (g_drawsSkipped.load(std::memory_order_relaxed)) return kOk;
  // Vertices are counted from the start given here on top of the stream offset, which is already
  // part of the attribute pointers.
  glDrawArrays(GlPrimitive(type), static_cast<GLint>(startVertex),
               static_cast<GLsizei>(VertexCountFor(type, primitiveCount)));
  return kOk;
}

// Parses and compiles at once, so a bad shader is refused here and not at the first draw. Linking
// waits until a draw pairs it with a pixel stage.
Result GlDevice::CreateVertexShader(const void* bytes, size_t size, VertexShader** shader) {
  std::string source;
  if (!shader || !ParseShaderFile(bytes, size, ShaderStage::Vertex, &source)) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  std::string log;
  GLuint name = CompileShader(GL_VERTEX_SHADER, source, &log);
  if (!name) {
    Warn("vertex shader rejected: " + log);
    return kErrInvalidCall;
  }
  auto* s = new GlVertexShader(m_core, std::move(source));
  s->base.plain = name;
  *shader = s;
  return kOk;
}

Result GlDevice::CreatePixelShader(const void* bytes, size_t size, PixelShader** shader) {
  std::string source;
  if (!shader || !ParseShaderFile(bytes, size, ShaderStage::Pixel, &source)) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  std::string log;
  GLuint name = CompileShader(GL_FRAGMENT_SHADER, source, &log);
  if (!name) {
    Warn("pixel shader rejected: " + log);
    return kErrInvalidCall;
  }
  auto* s = new GlPixelShader(m_core, std::move(source));
  s->base.plain = name;
  *shader = s;
  return kOk;
}

// Stores the pointer without a reference or dirty flag. ApplyProgram looks at the current shaders
// on each draw, and the shader's destructor clears the binding.
Result GlDevice::SetVertexShader(VertexShader* shader) {
  m_vs = shader;
  return kOk;
}

Result GlDevice::SetPixelShader(PixelShader* shader) {
  m_ps = shader;
  return kOk;
}

namespace {
// Common to both float setters. The range is tested in 64 bits before anything is written, so a
// refused call changes no register.
Result SetFloats(std::vector<float>& values, uint32_t& low, uint32_t& high, uint32_t limit,
                 uint32_t start, const float* data, uint32_t count) {
  if (!data || static_cast<uint64_t>(start) + count > limit) return kErrInvalidCall;
  if (count == 0) return kOk;
  std::copy(data, data + count * 4, values.begin() + start * 4);
  // An interval with high not above low is empty and is replaced. Otherwise it is widened: [4, 6)
  // followed by a write to register 10 becomes [4, 11).
  if (high <= low) {
    low = start;
    high = start + count;
  } else {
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
  // Writes the first integer of each four-integer register and turns any nonzero value into 1, so
  // shaders see only 0 or 1.
  for (uint32_t i = 0; i < count; ++i) m_vsB.values[(start + i) * 4] = values[i] != 0 ? 1 : 0;
  m_vsB.dirty = true;
  return kOk;
}

Result GlDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* values, uint32_t count) {
  if (!values || static_cast<uint64_t>(start) + count > kBoolRegisters) return kErrInvalidCall;
  for (uint32_t i = 0; i < count; ++i) m_psB.values[(start + i) * 4] = values[i] != 0 ? 1 : 0;
  m_psB.dirty = true;
  return kOk;
}

// Returns the picture as it would be presented, at picture size and top row first, resolving it if
// needed. The three outputs are required; it waits for the GPU to finish the drawing it reads.
Result GlDevice::ReadBackBuffer(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height) {
  if (!pixels || !width || !height) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  Resolve();
  const uint32_t w = m_params.backBufferWidth, h = m_params.backBufferHeight;
  pixels->assign(static_cast<size_t>(w) * h, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, NeedsResolve() ? m_resolveFbo : m_fbo);
  // Rows of 4-byte pixels always meet this alignment, so the result has no padding and exactly
  // width * height entries.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // Row 0 of our target is the top of the picture, the order the image wants.
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE,
               pixels->data());
  // The target's alpha channel can hold anything that blending left, so each pixel is made opaque
  // for use as an image.
  for (uint32_t& p : *pixels) p |= 0xFF000000u;
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  *width = w;
  *height = h;
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// The driver

class GlDriver : public Driver {
 public:
  GlDriver(platform::Window* window, const GlDriverOptions& options)
      : m_window(window), m_options(options) {
    m_library = dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
  }
  ~GlDriver() override {
    // After the hand-over the device deletes the context in its own destructor, so the driver must
    // not do it a second time.
    if (m_core && m_core->context && m_core->alive && !m_handedOver) {
      if (m_core->IsCurrent()) SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(m_core->context);
      m_core->context = nullptr;
    }
    if (m_library) dlclose(m_library);
  }
  bool Loaded() const { return m_library != nullptr; }

  std::wstring LibraryName() const override { return L"libGL.so.1"; }

  Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override {
    if (!out || adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
    out->description = m_renderer;
    out->driver = "libGL.so.1";
    // The driver's own version: the last dotted number of the version string ("... Mesa
    // 22.3.6" gives 22.3.6.0).
    uint32_t parts[4] = {0, 0, 0, 0};
    std::smatch m;
    std::string last;
    std::regex dotted(R"((\d+)(\.\d+)+)");
    // The first dotted number is the GL version itself, so the loop keeps the last match, where
    // the driver's own version stands.
    for (auto it = std::sregex_iterator(m_version.begin(), m_version.end(), dotted);
         it != std::sregex_iterator(); ++it)
      last = it->str();
    size_t i = 0, pos = 0;
    while (i < 4 && pos <= last.size() && !last.empty()) {
      size_t dot = last.find('.', pos);
      parts[i++] = static_cast<uint32_t>(std::strtoul(last.substr(pos, dot - pos).c_str(), nullptr, 10));
      if (dot == std::string::npos) break;
      pos = dot + 1;
    }
    // Two 16-bit parts are packed into each half. 22.3.6 becomes parts 22, 3, 6 and 0, which gives
    // 0x00160003 and 0x00060000. Missing parts count as 0.
    out->driverVersionHigh = (parts[0] & 0xFFFF) << 16 | (parts[1] & 0xFFFF);
    out->driverVersionLow = (parts[2] & 0xFFFF) << 16 | (parts[3] & 0xFFFF);
    out->vendorId = VendorId();
    out->deviceId = 0;
    return kOk;
  }

  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
    if (!mode || adapter != 0) return kErrInvalidCall;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return kErrNotAvailable;
    *mode = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h),
             static_cast<uint32_t>(m.refresh_rate), Format::X8R8G8B8};
    return kOk;
  }

  uint32_t GetAdapterModeCount(uint32_t adapter, Format format) override {
    // Display modes are listed for X8R8G8B8 only; any other format has a count of 0.
    if (adapter != 0 || format != Format::X8R8G8B8) return 0;
    return static_cast<uint32_t>(Modes().size());
  }

  Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) override {
    if (!mode || adapter != 0 || format != Format::X8R8G8B8) return kErrInvalidCall;
    // The list is built afresh on each call, so an index is meaningful only while the display's
    // modes stay the same.
    std::vector<DisplayMode> modes = Modes();
    if (index >= modes.size()) return kErrInvalidCall;
    *mode = modes[index];
    return kOk;
  }

  // Picks the closest mode the display offers, which may differ from the size asked for, and then
  // makes the window fullscreen. Fails without a native window or when no mode is large enough.
  bool ChangeDisplayMode(uint32_t width, uint32_t height) override {
    if (!m_window || !m_window->Native()) return false;
    SDL_DisplayMode wanted{}, closest{};
    wanted.w = static_cast<int>(width);
    wanted.h = static_cast<int>(height);
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return false;
    if (SDL_SetWindowDisplayMode(m_window->Native(), &closest) != 0) return false;
    return SDL_SetWindowFullscreen(m_window->Native(), SDL_WINDOW_FULLSCREEN) == 0;
  }

  Result CheckDeviceType(uint32_t adapter, DeviceType type, Format, Format, bool) override {
    if (adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
    // A software renderer is refused as a hardware device but accepted for the other device types.
    // The same test guards the queries below and CreateDevice, so their answers agree.
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    return kOk;
  }

  Result GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override {
    if (!caps || adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    Caps c;
    c.deviceType = type;
    c.caps2 = kCaps2CanAutoGenMipmap;  // glGenerateMipmap is core
    c.maxTextureWidth = c.maxTextureHeight = static_cast<uint32_t>(m_maxTexture);
    c.maxAnisotropy = static_cast<uint32_t>(m_maxAnisotropy);
    // GLSL 3.30 does what the third shader model does.
    c.vertexShaderVersion = ShaderVersion(3, 0);
    c.pixelShaderVersion = ShaderVersion(3, 0);
    c.maxVertexShaderConst = kVertexFloatRegisters;
    c.maxSimultaneousTextures = kMaxPixelSamplers;
    *caps = c;
    return kOk;
  }

  Result CheckDeviceFormat(uint32_t adapter, DeviceType type, Format, uint32_t usage,
                           ResourceType resourceType, Format checkFormat) override {
    if (adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    if (usage & kUsageDepthStencil) return DepthSupported(checkFormat) ? kOk : kErrNotAvailable;
    GlFormat g;
    if (!ToGlFormat(checkFormat, &g)) return kErrNotAvailable;
    // Sampling from a vertex shader is an extra demand: the context must offer vertex texture
    // units and the question must be about a texture.
    if (usage & kUsageQueryVertexTexture)
      return m_vertexTextureUnits > 0 && resourceType == ResourceType::Texture ? kOk : kErrNotAvailable;
    return kOk;
  }

  Result CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format, Format renderTarget,
                                Format depth) override {
    if (adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    if (renderTarget != Format::X8R8G8B8 && renderTarget != Format::A8R8G8B8) return kErrNotAvailable;
    return DepthSupported(depth) ? kOk : kErrNotAvailable;
  }

  Result CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format surface, bool,
                                    MultiSample ms, uint32_t* qualityLevels) override {
    if (adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    const uint32_t n = static_cast<uint32_t>(ms);
    // Value 0 means no multisampling, which any surface format gets with one quality level.
    if (n == 0) {
      if (qualityLevels) *qualityLevels = 1;
      return kOk;
    }
    GLenum internal = surface == Format::X8R8G8B8 || surface == Format::A8R8G8B8
                          ? GL_RGBA8
                          : DepthInternalFormat(surface);
    if (!internal || (internal != GL_RGBA8 && !DepthSupported(surface))) return kErrNotAvailable;
    std::vector<GLint> counts = SampleCounts(internal);
    if (n == 1) {
      if (counts.empty()) return kErrNotAvailable;
      // For the non-maskable type the quality levels stand for the sample counts on offer, so
      // counts of 2, 4 and 8 report 3 levels.
      if (qualityLevels) *qualityLevels = static_cast<uint32_t>(counts.size());
      return kOk;
    }
    if (std::find(counts.begin(), counts.end(), static_cast<GLint>(n)) == counts.end())
      return kErrNotAvailable;
    if (qualityLevels) *qualityLevels = 1;
    return kOk;
  }

  Result CreateDevice(uint32_t adapter, DeviceType type, platform::Window* focusWindow,
                      uint32_t behaviorFlags, PresentParameters* params,
                      std::unique_ptr<Device>* device) override {
    if (!params || !device || adapter != 0) return kErrInvalidCall;
    // The driver has one context and gives it away with the first device, so a second device from
    // the same driver is refused.
    if (!Probe() || m_handedOver) return kErrNotAvailable;
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    if (focusWindow && focusWindow != m_window) return kErrInvalidCall;
    if (!m_clipControl) {
      Warn("the GL context offers no clip control; cannot draw with a top-left origin");
      return kErrNotAvailable;
    }
    // Written back to the caller's parameters too, so they show the size in use.
    if (params->backBufferWidth == 0) params->backBufferWidth = 1;
    if (params->backBufferHeight == 0) params->backBufferHeight = 1;
    auto made = std::make_unique<GlDevice>(m_core, type, behaviorFlags, *params, m_clipControl,
                                           m_maxAnisotropy);
    made->LoseAtPresent(m_options.loseAtPresent);
    // When Build fails, the discarded device deletes the context and marks the core dead. Later
    // calls on this driver then fail at the same point.
    if (!made->Build()) return kErrNotAvailable;
    m_handedOver = true;
    *device = std::move(made);
    return kOk;
  }

 private:
  // Makes the window's context on first use and reads what it offers.
  bool Probe() {
    if (m_probed) return m_core != nullptr;
    // Set before the attempt, so a failure is remembered and not tried again by each following
    // query. m_core then tells whether the attempt worked.
    m_probed = true;
    if (!m_library || !m_window || !m_window->Native()) return false;
    SDL_GLContext ctx = SDL_GL_CreateContext(m_window->Native());
    if (!ctx) {
      Warn(std::string("no GL context: ") + SDL_GetError());
      return false;
    }
    m_core = std::make_shared<GlCore>();
    m_core->window = m_window->Native();
    m_core->context = ctx;
    m_core->canClearTextures = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
    // SDL makes a new context current on the calling thread at once. That bypasses
    // GlCore::MakeCurrent, which would otherwise arm the guard.
    ArmThreadGuard();
    auto str = [](GLenum name) {
      const GLubyte* s = glGetString(name);
      return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    m_vendor = str(GL_VENDOR);
    m_renderer = str(GL_RENDERER);
    m_version = str(GL_VERSION);
    const std::string lower = [&] {
      std::string s = m_renderer;
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    }();
    // Recognizes software renderers by name in the lower-cased renderer string, since GL has no
    // query for this.
    m_software = lower.find("llvmpipe") != std::string::npos ||
                 lower.find("softpipe") != std::string::npos ||
                 lower.find("swrast") != std::string::npos ||
                 lower.find("software") != std::string::npos;
    m_clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTexture);
    glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &m_vertexTextureUnits);
    glGetIntegerv(GL_MAX_SAMPLES, &m_maxSamples);
    m_formatQuery = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query");
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
      GLfloat a = 1;
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
      m_maxAnisotropy = a;
    }
    // A 32-bit depth renderbuffer is optional in GL, so D32 is offered only if the context
    // confirms it; without the query it counts as unsupported.
    m_depth32 = false;
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_internalformat_query2")) {
      GLint supported = GL_FALSE;
      glGetInternalformativ(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, GL_INTERNALFORMAT_SUPPORTED, 1,
                            &supported);
      m_depth32 = supported == GL_TRUE;
    }
    return true;
  }

  uint32_t VendorId() const {
    // The search is case-sensitive, so the short upper-case names do not match letters inside a
    // word such as "Corporation".
    auto has = [&](const char* s) { return m_vendor.find(s) != std::string::npos; };
    if (has("NVIDIA")) return 0x10DE;
    if (has("ATI") || has("AMD") || has("Advanced Micro Devices")) return 0x1002;
    if (has("Intel")) return 0x8086;
    if (has("VMware")) return 0x15AD;
    if (has("Matrox")) return 0x102B;
    if (has("VIA")) return 0x1106;
    if (has("S3 ")) return 0x5333;
    return 0;  // a vendor without a PCI id (software renderers and the like)
  }

  bool DepthSupported(Format f) const {
    switch (f) {
      case Format::D24S8:
      case Format::D24X8:
      case Format::D16: return true;  // required renderbuffer formats
      case Format::D32: return m_depth32;
      default: return false;
    }
  }

  // Lists the sample counts a format supports, in rising order and without 0 or 1. Without the
  // format query, powers of two up to the general maximum are assumed: a maximum of 8 gives 2, 4
  // and 8.
  std::vector<GLint> SampleCounts(GLenum internal) const {
    std::vector<GLint> counts;
    if (m_formatQuery) {
      GLint n = 0;
      glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
      if (n > 0) {
        counts.resize(static_cast<size_t>(n));
        glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, n, counts.data());
      }
    } else {
      for (GLint c = 2; c <= m_maxSamples; c *= 2) counts.push_back(c);
    }
    counts.erase(std::remove_if(counts.begin(), counts.end(), [](GLint c) { return c < 2; }),
                 counts.end());
    // GL reports the counts from high to low; they are turned around so that a higher quality
    // level means more samples.
    std::sort(counts.begin(), counts.end());
    return counts;
  }

  std::vector<DisplayMode> Modes() const {
    std::vector<DisplayMode> out;
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
      // Modes below 24 bits per pixel are left out because each entry is reported as X8R8G8B8.
      // Entries that differ only in refresh rate stay separate.
      if (SDL_BITSPERPIXEL(m.format) < 24) continue;
      out.push_back({static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h),
                     static_cast<uint32_t>(m.refresh_rate), Format::X8R8G8B8});
    }
    return out;
  }

  platform::Window* m_window;
  void* m_library = nullptr;
  GlDriverOptions m_options;
  bool m_probed = false;
  bool m_handedOver = false;
  CorePtr m_core;
  std::string m_vendor, m_renderer, m_version;
  bool m_software = false;
  bool m_clipControl = false;
  bool m_formatQuery = false;
  bool m_depth32 = false;
  GLint m_maxTexture = 0, m_vertexTextureUnits = 0, m_maxSamples = 0;
  float m_maxAnisotropy = 1.0f;
};

}  // namespace

// Returns null if the GL library cannot be loaded. The context is not made yet, so a driver that
// comes back can still answer "not available" later.
std::unique_ptr<Driver> CreateGlDriver(platform::Window* window,
                                       const GlDriverOptions& options) {
  auto driver = std::make_unique<GlDriver>(window, options);
  if (!driver->Loaded()) return nullptr;
  return driver;
}

void SetOwnAntialiasing(OwnAntialiasing mode) { g_ownAntialiasing = mode; }
OwnAntialiasing GetOwnAntialiasing() { return g_ownAntialiasing.load(); }
void SetUnpacedPresents(bool unpaced) { g_unpacedPresents = unpaced; }
void SetDrawsSkipped(bool skipped) { g_drawsSkipped = skipped; }

// Returns false for null or for a device of another kind. Otherwise it only plans the loss, and
// the following Present reports it.
bool GlSimulateDeviceLoss(Device* device, int presents, int lostPolls) {
  auto* gl = dynamic_cast<GlDevice*>(device);
  if (!gl) return false;
  gl->SimulateLoss(presents, lostPolls);
  return true;
}

}  // namespace gpu
