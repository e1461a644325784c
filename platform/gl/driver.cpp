// The GL driver: loads the GL library, makes the window's context, answers the adapter
// queries from what the context offers and creates the one device on it.
#include <dlfcn.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <memory>
#include <string>

#include "platform/gl/device.h"
#include "platform/gl/formats.h"
#include "platform/gpu_gl_device.h"
#include "platform/gpu_state.h"
#include "platform/window.h"

namespace gpu {

// The software rasterizer allocates its vertex and setup storage afresh at every draw, several
// megabytes a frame, and frees it again. glibc hands the freed top of the heap back to the
// kernel at once and faults it in again page by page at the next draw: on a field frame that
// was a third of the calling thread's time. Keep freed memory for reuse instead (at most
// 256 MiB above what is in use) and take blocks of up to 32 MiB from the heap rather than from
// fresh mappings.
//
// That holds for the first thread's heap. Every other thread gets an arena of its own, made of
// heaps of at most 64 MiB; when a draw's storage did not fit what was left of the current one,
// glibc mapped a new heap and unmapped it again once the storage was freed, again and again.
// Whether it did depended on where earlier long-lived blocks had fallen, so the same run was
// now and then twice as slow (a two-bar capture of the mountains: 850 000 page faults and
// 120 ms a frame, against 150 000 and 60 ms). So the whole process allocates from the first
// thread's heap. Threads that have allocated before this call keep their arenas, hence the
// program calls it first thing in main; a hardware driver does not mind either way.
void KeepFreedMemoryForTheDriver() {
#if defined(__GLIBC__)
  static const bool done = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_ARENA_MAX, 1);
    return true;
  }();
  (void)done;
#endif
}

namespace gl {
namespace {

class GlDriver : public Driver {
 public:
  GlDriver(platform::Window* window, const GlDriverOptions& options)
      : m_window(window), m_options(options) {
    KeepFreedMemoryForTheDriver();
    m_library = dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
  }
  ~GlDriver() override {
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
    if (adapter != 0 || format != Format::X8R8G8B8) return 0;
    return static_cast<uint32_t>(Modes().size());
  }

  Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t index, DisplayMode* mode) override {
    if (!mode || adapter != 0 || format != Format::X8R8G8B8) return kErrInvalidCall;
    std::vector<DisplayMode> modes = Modes();
    if (index >= modes.size()) return kErrInvalidCall;
    *mode = modes[index];
    return kOk;
  }

  bool ChangeDisplayMode(uint32_t width, uint32_t height) override {
    if (!m_window || !m_window->Native()) return false;
    SDL_DisplayMode wanted{}, closest{};
    wanted.w = static_cast<int>(width);
    wanted.h = static_cast<int>(height);
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return false;
    // Only the size asked for counts as a change of display mode; a neighbour does not.
    if (closest.w != wanted.w || closest.h != wanted.h) return false;
    if (SDL_SetWindowDisplayMode(m_window->Native(), &closest) != 0) return false;
    return SDL_SetWindowFullscreen(m_window->Native(), SDL_WINDOW_FULLSCREEN) == 0;
  }

  Result CheckDeviceType(uint32_t adapter, DeviceType type, Format, Format, bool) override {
    if (adapter != 0) return kErrInvalidCall;
    if (!Probe()) return kErrNotAvailable;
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
    if (!Probe() || m_handedOver) return kErrNotAvailable;
    if (type == DeviceType::Hardware && m_software) return kErrNotAvailable;
    if (focusWindow && focusWindow != m_window) return kErrInvalidCall;
    if (!m_clipControl) {
      Warn("the GL context offers no clip control; cannot draw with a top-left origin");
      return kErrNotAvailable;
    }
    if (params->backBufferWidth == 0) params->backBufferWidth = 1;
    if (params->backBufferHeight == 0) params->backBufferHeight = 1;
    auto made = std::make_unique<GlDevice>(m_core, type, behaviorFlags, *params, m_clipControl,
                                           m_maxAnisotropy);
    made->LoseAtPresent(m_options.loseAtPresent);
    made->LoseEvery(m_options.loseEvery);
    if (!made->Build()) return kErrNotAvailable;
    m_handedOver = true;
    *device = std::move(made);
    return kOk;
  }

 private:
  // Makes the window's context on first use and reads what it offers.
  bool Probe() {
    if (m_probed) return m_core != nullptr;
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
    std::sort(counts.begin(), counts.end());
    return counts;
  }

  std::vector<DisplayMode> Modes() const {
    std::vector<DisplayMode> out;
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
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
}  // namespace gl

std::unique_ptr<Driver> CreateGlDriver(platform::Window* window,
                                       const GlDriverOptions& options) {
  auto driver = std::make_unique<gl::GlDriver>(window, options);
  if (!driver->Loaded()) return nullptr;
  return driver;
}

void SetOwnAntialiasing(OwnAntialiasing mode) { gl::g_ownAntialiasing = mode; }
OwnAntialiasing GetOwnAntialiasing() { return gl::g_ownAntialiasing.load(); }
void SetUnpacedPresents(bool unpaced) { gl::g_unpacedPresents = unpaced; }
void SetDrawsSkipped(bool skipped) { gl::g_drawsSkipped = skipped; }
void SetFrameAbandoned(bool abandoned) { gl::g_frameAbandoned = abandoned; }
bool FrameAbandoned() { return gl::g_frameAbandoned; }
void WaitForDraws() {
  if (SDL_GL_GetCurrentContext()) glFinish();
}
void ReleaseThreadContext() {
  if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(nullptr, nullptr);
  // SDL keeps per-thread data (the current context and window, the last error) that it frees
  // only for threads it started itself; this thread is ours, so its data goes with it here.
  SDL_TLSCleanup();
}

bool GlSimulateDeviceLoss(Device* device, int presents, int lostPolls) {
  auto* gl = dynamic_cast<gl::GlDevice*>(device);
  if (!gl) return false;
  gl->SimulateLoss(presents, lostPolls);
  return true;
}

bool GlBeginFragmentCount(Device* device) {
  auto* gl = dynamic_cast<gl::GlDevice*>(device);
  return gl && gl->BeginFragmentCount();
}

bool GlEndFragmentCount(Device* device, uint64_t& shaded, uint64_t& written) {
  auto* gl = dynamic_cast<gl::GlDevice*>(device);
  return gl && gl->EndFragmentCount(shaded, written);
}

}  // namespace gpu
