/*
 * Runs the graphics device from start-up to each frame's present, and keeps the camera matrices
 * that drawing and ToScreen read. Init picks settings from what the adapter reports, creates the
 * device, starts the other services and lets go of the device so that another thread can draw. A
 * frame then runs BeginScene, draws, EndScene. A lost device or a new size leads to ResetDevice on
 * the drawing thread, which posts a request and waits while the window thread runs Reset. Render
 * switches are cached in members, so a reset must write them to the device again.
 */
#include "graphics/graphics_d3d9.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/engine.h"
#include "common/notifier.h"
#include "common/system.h"
#include "graphics/primitive.h"
#include "graphics/vertex.h"
#include "common/log.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "image/image.h"
#include "platform/window.h"

namespace {

using gpu::Failed;
using gpu::Format;
using gpu::RenderState;

// One hundred rounds that each find the device lost sleep 100 x 67 ms, about 6.7 seconds in all,
// before EndScene gives up.
constexpr int kLostDeviceAttempts = 100;
constexpr int kLostDeviceWaitMs = 67;

std::wstring Num(uint64_t v) { return std::to_wstring(v); }

// 8-bit text from the adapter, one UTF-16 unit per byte.
std::wstring Widen(const std::string& s) {
  // The loop reads unsigned char so that bytes from 0x80 up stay positive: 0xE9 becomes 0x00E9,
  // where a signed char would extend to a negative value.
  std::wstring out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::wstring VendorName(uint32_t id) {
  switch (id) {
    case 0x1002: return L"ATI Technologies Inc.";
    case 0x10DE: return L"NVIDIA Corporation";
    case 0x102B: return L"Matrox Electronic Systems Ltd.";
    case 0x1106: return L"VIA Technologies Inc.";
    case 0x121A: return L"3dfx Interactive Inc";
    case 0x5333: return L"S3 Graphics Co., Ltd.";
    case 0x8086: return L"Intel Corporation";
    default: {
      // A 32-bit id prints as at most 8 hex digits, so 16 characters leave room for the
      // terminator.
      wchar_t hex[16];
      std::swprintf(hex, 16, L"%x", id);
      return L"Unknown VendorID: 0x" + std::wstring(hex);
    }
  }
}

// Windows file time: 100 ns units.
int64_t FileTimeNow() {
  using namespace std::chrono;
  // Counted from system_clock's epoch, so the value serves for differences, as in ResetDevice, not
  // as an absolute file time.
  return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
             system_clock::now().time_since_epoch())
      .count();
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The order of the arguments sets the sign: x cross y gives z, y cross x gives -z. UpdateMatrices
// depends on this for its axes.
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(const Vec3& v) {
  double len = std::sqrt(Dot(v, v));
  // A zero vector has no direction; it comes back unchanged, so an eye placed on its target gives
  // zeros instead of NaN in the view matrix.
  if (len == 0.0) return v;
  return {v.x / len, v.y / len, v.z / len};
}

// Points are row vectors here (p * M, translation in row 3), so the product applies a first and b
// second. UpdateMatrices therefore passes the view before the projection.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// General inverse by cofactors; a singular matrix gives the identity.
Mat4 Inverse(const Mat4& src) {
  // Reads the 4x4 array as 16 numbers in row order, so m[i * 4 + j] is src.m[i][j]. The cofactors
  // go to inv already transposed, which leaves just the division by the determinant.
  const double* m = &src.m[0][0];
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expands along the first row and reuses the four cofactors already found in the first column of
  // inv.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  Mat4 r;
  if (det == 0.0) return r;
  for (int i = 0; i < 16; ++i) (&r.m[0][0])[i] = inv[i] / det;
  return r;
}

}  // namespace

// The default driver comes from CreateGlDriver. The other constructor takes a different factory,
// and optionally a maker for the services StartServices would otherwise create.
CGraphicsD3D9::CGraphicsD3D9()
    : CGraphicsD3D9([](platform::Window* window) { return gpu::CreateGlDriver(window); }) {}

// No device exists until Init. The default camera is set here and its matrices computed, so the
// camera and matrix getters have usable values before that.
CGraphicsD3D9::CGraphicsD3D9(DriverFactory driverFactory, ServiceMaker serviceMaker)
    : m_driverFactory(std::move(driverFactory)),
      m_serviceMaker(std::move(serviceMaker)),
      m_sleep([](int ms) { platform::SleepMs(ms); }) {
  m_camera.eye = {0, 4, -4};
  m_camera.target = {0, 0, 0};
  m_camera.up = {0, 1, 0};
  m_camera.fov = 45;
  m_camera.farPlane = 8192;
  UpdateMatrices();
}

// Goes from the dependent objects to what they came from: surfaces, then the device that owns
// them, then the driver that made the device.
CGraphicsD3D9::~CGraphicsD3D9() {
  ReleaseSurfaces();
  m_device.reset();
  m_driver.reset();
}

// Drops the references AcquireSurfaces took. The pointers are cleared as well, so a second call,
// or one before a device exists, does nothing.
void CGraphicsD3D9::ReleaseSurfaces() {
  if (m_depthStencil) m_depthStencil->Release();
  m_depthStencil = nullptr;
  if (m_renderTarget) m_renderTarget->Release();
  m_renderTarget = nullptr;
}

// Each getter hands out a reference that ReleaseSurfaces must give back. The members are
// overwritten without a release, so call that first when they may hold surfaces.
void CGraphicsD3D9::AcquireSurfaces() {
  m_device->GetRenderTarget(0, &m_renderTarget);
  m_device->GetDepthStencilSurface(&m_depthStencil);
}

// Init and Reset both build their parameters here from the members, so a reset keeps the chosen
// format, multisampling and window mode while picking up a size ResizeBuffer has stored.
gpu::PresentParameters CGraphicsD3D9::MakePresentParameters() const {
  gpu::PresentParameters pp;
  pp.backBufferWidth = m_width;
  pp.backBufferHeight = m_height;
  pp.backBufferFormat = m_adapterFormat;
  pp.backBufferCount = 2;
  pp.multiSampleType = m_multiSampleType;
  pp.multiSampleQuality = m_multiSampleQuality;
  pp.swapEffect = gpu::SwapEffect::Discard;
  pp.deviceWindow = m_window;
  pp.windowed = m_windowed;
  // The device makes the depth surface together with the back buffers, so it follows their size
  // and sample count through a reset; AcquireSurfaces then fetches it.
  pp.enableAutoDepthStencil = true;
  pp.autoDepthStencilFormat = m_depthStencilFormat;
  pp.flags = gpu::kPresentFlagDiscardDepthStencil;
  pp.fullScreenRefreshRate = 0;
  // Present waits for the vertical sync, which holds the frame rate to the display's refresh rate.
  pp.presentationInterval = gpu::kPresentIntervalOne;
  return pp;
}

// Returns false when no driver, shader model 2, depth format, device or service can be had.
// Missing full screen modes, shader model 3, multisampling or vertex textures only reduce what is
// used. The order matters: the multisampling check needs the depth format, and the present
// parameters need both.
bool CGraphicsD3D9::Init(platform::Window* window, int width, int height, int multiSampleCount,
                         bool needStencil, bool windowed) {
  // The runtime: the driver that makes devices for this window.
  m_window = window;
  m_driver = m_driverFactory ? m_driverFactory(window) : nullptr;
  if (!m_driver) return false;
  Log::Info(m_driver->LibraryName() + L" をロードしました。");
  gpu::Driver& d = *m_driver;

  // The adapter: its name, driver version and vendor go to the log.
  gpu::AdapterIdentifier id;
  if (!Failed(d.GetAdapterIdentifier(0, &id))) {
    // Each 32-bit half holds two 16-bit numbers, high one first: 0x0009000E prints as 9.14.
    std::wstring version = Num(id.driverVersionHigh >> 16) + L"." +
                           Num(id.driverVersionHigh & 0xFFFF) + L"." +
                           Num(id.driverVersionLow >> 16) + L"." + Num(id.driverVersionLow & 0xFFFF);
    Log::Info(L"グラフィックスドライバ: " + Widen(id.description) + L" " + Widen(id.driver) + L" " +
              version + L" " + VendorName(id.vendorId));
    // Kept for SetAlphaToCoverage, which switches the feature on in a different way for each of
    // two vendors.
    m_vendorId = id.vendorId;
  }

  // The desktop's format, which windowed back buffers and depth formats are checked against.
  gpu::DisplayMode mode;
  // If the desktop mode cannot be read, X8R8G8B8 stands in so the checks below still have a format
  // to ask about.
  Format adapterFormat = Failed(d.GetAdapterDisplayMode(0, &mode)) ? Format::X8R8G8B8 : mode.format;

  // Full screen: the requested size must be one of the display's modes, else windowed.
  if (!windowed) {
    uint32_t count = d.GetAdapterModeCount(0, Format::X8R8G8B8);
    bool matched = false;
    for (uint32_t i = 0; i < count; ++i) {
      gpu::DisplayMode m;
      // A mode that cannot be read is passed over; the later ones may still match. The loop does
      // not stop at a match, so the log lists the whole set.
      if (Failed(d.EnumAdapterModes(0, Format::X8R8G8B8, i, &m))) continue;
      Log::Info(Num(m.width) + L"x" + Num(m.height) + L"@" + Num(m.refreshRate) + L"Hz");
      if (static_cast<int>(m.width) == width && static_cast<int>(m.height) == height) matched = true;
    }
    // A size the display does not offer ends in a window, and the display is left alone:
    // switching it anyway would give the closest mode, not the one asked for, while the
    // device draws a window of the requested size.
    if (count == 0 || !matched) {
      windowed = true;
    } else if (!d.ChangeDisplayMode(static_cast<uint32_t>(width), static_cast<uint32_t>(height))) {
      windowed = true;
    } else {
      Log::Info(L"画面解像度を" + std::to_wstring(width) + L"x" + std::to_wstring(height) +
                L" に変更");
    }
  }

  // The settings this start-up chooses, from their defaults.
  m_width = static_cast<uint32_t>(width);
  m_height = static_cast<uint32_t>(height);
  m_adapterFormat = adapterFormat;
  m_windowed = windowed;
  m_needStencil = needStencil;
  m_multiSampleType = gpu::MultiSample::None;
  m_multiSampleQuality = 0;
  m_maxAnisotropy = 0;
  m_filter = 0;
  // The size given to Init is the one the device is created with, so an earlier resize request has
  // nothing left to do.
  m_resizePending = false;
  m_shaderModel3 = false;
  m_vertexTextureFormat = Format::Unknown;
  m_background = 0xFF112233;

  // Device kind: hardware, or the reference device when the adapter cannot make one.
  m_deviceType = d.CheckDeviceType(0, gpu::DeviceType::Hardware, adapterFormat, adapterFormat,
                                   windowed) == gpu::kErrNotAvailable
                     ? gpu::DeviceType::Reference
                     : gpu::DeviceType::Hardware;
  const gpu::DeviceType type = m_deviceType;

  // Capabilities: shader model 2 at least; 3 turns on the effects that need it.
  gpu::Caps caps;
  if (Failed(d.GetDeviceCaps(0, type, &caps))) return false;
  // Both stages must reach 2.0. The packed version numbers compare in order, major before minor.
  if (caps.vertexShaderVersion < gpu::ShaderVersion(2, 0) ||
      caps.pixelShaderVersion < gpu::ShaderVersion(2, 0)) {
    Log::Error(L"グラフィックデバイスが シェーダモデル 2.0 に対応していません。");
    return false;
  }
  if (caps.pixelShaderVersion < gpu::ShaderVersion(3, 0)) {
    Log::Warning(
        L"グラフィックデバイスが シェーダモデル 3.0 に対応していません。一部のグラフィックス効果が無効になります。");
  } else {
    m_shaderModel3 = true;
  }
  // Handed to the texture service at start-up and again after each reset.
  m_canAutoGenMipmap = (caps.caps2 & gpu::kCaps2CanAutoGenMipmap) != 0;

  // Depth format: the first one the adapter supports, with or without stencil as asked.
  static const Format kWithStencil[] = {Format::D24S8, Format::D24X4S4, Format::D15S1};
  static const Format kWithoutStencil[] = {Format::D32, Format::D24X8, Format::D16};
  const Format* candidates = needStencil ? kWithStencil : kWithoutStencil;
  bool depthFound = false;
  for (int i = 0; i < 3 && !depthFound; ++i) {
    Format f = candidates[i];
    // Two questions: can the adapter make a depth surface of this format, and can that surface be
    // used together with an X8R8G8B8 render target. A format may pass the first and fail the
    // second.
    if (!Failed(d.CheckDeviceFormat(0, type, adapterFormat, gpu::kUsageDepthStencil,
                                    gpu::ResourceType::Surface, f)) &&
        !Failed(d.CheckDepthStencilMatch(0, type, adapterFormat, Format::X8R8G8B8, f))) {
      m_depthStencilFormat = f;
      depthFound = true;
    }
  }
  if (!depthFound) return false;

  // Multisampling: the highest supported count up to the one asked (never on the reference
  // device).
  int n = type == gpu::DeviceType::Reference ? 0 : multiSampleCount;
  // A sample type and the smallest requested count for which it is tried.
  struct Try {
    int minimum;
    gpu::MultiSample type;
  };
  static const Try kTries[] = {{8, gpu::Samples(8)},
                               {4, gpu::Samples(4)},
                               {2, gpu::Samples(2)},
                               {1, gpu::MultiSample::NonMaskable}};
  // With 6 asked, the 8 entry is skipped (6 < 8), then 4 is tried, then 2, then the non-maskable
  // type. With 0 asked each entry is skipped and the default None stays.
  for (const Try& t : kTries) {
    if (n < t.minimum) continue;
    uint32_t levels = 0;
    // The colour and depth surfaces must have the same sample type, so both formats have to
    // support it. The number of quality levels is taken from the depth query.
    if (!Failed(d.CheckDeviceMultiSampleType(0, type, adapterFormat, windowed, t.type, nullptr)) &&
        !Failed(d.CheckDeviceMultiSampleType(0, type, m_depthStencilFormat, windowed, t.type,
                                             &levels))) {
      m_multiSampleType = t.type;
      // Quality is an index from 0, so 4 levels allow 0 to 3 and the highest is taken; no reported
      // levels gives 0 rather than wrapping below zero.
      m_multiSampleQuality = levels > 0 ? levels - 1 : 0;
      break;
    }
  }

  // Vertex textures: the first format the vertex stage can sample, if any.
  if (!Failed(d.CheckDeviceFormat(0, type, adapterFormat, gpu::kUsageQueryVertexTexture,
                                  gpu::ResourceType::Texture, Format::A8R8G8B8))) {
    Log::Info(L"頂点テクスチャ フォーマット: D3DFMT_A8R8G8B8");
    m_vertexTextureFormat = Format::A8R8G8B8;
  } else if (!Failed(d.CheckDeviceFormat(0, type, adapterFormat, gpu::kUsageQueryVertexTexture,
                                         gpu::ResourceType::Texture, Format::R32F))) {
    Log::Info(L"頂点テクスチャ フォーマット: D3DFMT_R32F");
    m_vertexTextureFormat = Format::R32F;
  } else {
    Log::Warning(L"頂点テクスチャを使用できません");
    m_vertexTextureFormat = Format::Unknown;
  }

  // The multisampling chosen.
  Log::Info(L"マルチサンプリング (" + Num(static_cast<uint32_t>(m_multiSampleType)) + L"x)");

  // The device, with its fallbacks from pure hardware down to the reference device.
  gpu::PresentParameters pp = MakePresentParameters();
  // One way to create the device, with the line logged when it works.
  struct Attempt {
    gpu::DeviceType type;
    uint32_t flags;
    const wchar_t* message;
  };
  // Multithreaded because the window thread creates and resets the device while another thread
  // draws. FPU preserve stops Direct3D from lowering the floating-point precision that the double
  // arithmetic here relies on.
  const uint32_t mt = gpu::kCreateMultithreaded | gpu::kCreateFpuPreserve;
  const Attempt kAttempts[] = {
      {gpu::DeviceType::Hardware, gpu::kCreateHardwareVertexProcessing | gpu::kCreatePureDevice | mt,
       L"Direct3D 9 HAL(pure) グラフィックスデバイスを作成しました。"},
      {gpu::DeviceType::Hardware, gpu::kCreateHardwareVertexProcessing | mt,
       L"Direct3D 9 HAL グラフィックスデバイスを作成しました。"},
      {gpu::DeviceType::Hardware, gpu::kCreateSoftwareVertexProcessing | mt,
       L"Direct3D 9 HAL(ソフトウェア頂点処理) グラフィックスデバイスを作成しました。"},
      {gpu::DeviceType::Reference, gpu::kCreateSoftwareVertexProcessing,
       L"Direct3D 9 リファレンス グラフィックスデバイスを作成しました。"},
  };
  bool created = false;
  for (const Attempt& a : kAttempts) {
    // With the reference device chosen above, the three hardware attempts are passed over and just
    // the last one runs.
    if (type == gpu::DeviceType::Reference && a.type != gpu::DeviceType::Reference) continue;
    // CreateDevice gets a pointer and may write to the parameters, so each attempt starts from a
    // fresh copy.
    gpu::PresentParameters attemptParams = pp;
    if (!Failed(d.CreateDevice(0, a.type, window, a.flags, &attemptParams, &m_device)) && m_device) {
      Log::Info(a.message);
      created = true;
      break;
    }
  }
  if (!created) {
    Log::Error(L"Direct3D 9  グラフィックスデバイスの作成に失敗しました。");
    return false;
  }

  // Filtering: anisotropic on hardware, linear on the reference device.
  if (type == gpu::DeviceType::Hardware) {
    m_maxAnisotropy = caps.maxAnisotropy;
    m_filter = gpu::kFilterAnisotropic;
    Log::Info(L"テクスチャフィルタ: 異方性フィルタリング (" + Num(m_maxAnisotropy) + L"x)");
  } else {
    m_maxAnisotropy = 0;
    m_filter = gpu::kFilterLinear;
    Log::Info(L"テクスチャフィルタ: リニアフィルタリング");
  }

  // The device's default states and its back buffer and depth surfaces.
  ApplyDefaultStates();
  AcquireSurfaces();

  // The other graphics services.
  bool ok = StartServices();
  // Start-up runs on the window thread; the main thread draws. Hand the device over.
  m_device->ReleaseThread();
  // The device has been let go of even when a service failed to start, so the result is returned
  // only after that.
  return ok;
}

// Makes the texture, shader and sprite services, or lets the service maker do it, then starts five
// services in a fixed order and stops at the first that is missing or fails. The vertex and
// primitive services are not made here: they must already be in the engine or come from the
// service maker.
bool CGraphicsD3D9::StartServices() {
  Engine& engine = GetEngine();
  if (m_serviceMaker) {
    m_serviceMaker();
  } else {
    engine.m_texture = std::make_unique<CTextureD3D9>();
    engine.m_shader = std::make_unique<CShaderD3D9>();
    engine.m_sprite = std::make_unique<CSpriteD3D9>();
  }
  gpu::Device* device = m_device.get();
  if (!engine.m_texture || !engine.m_texture->Init(device, m_canAutoGenMipmap)) return false;
  if (!engine.m_shader || !engine.m_shader->Init(device, m_shaderModel3)) return false;
  if (!engine.m_sprite || !engine.m_sprite->Init(device)) return false;
  if (!engine.m_vertex || !engine.m_vertex->Init(device)) return false;
  return engine.m_primitive && engine.m_primitive->Init(device);
}

// Sets the states a new or reset device does not have by default. Init and ResetDevice both call
// it. It knows nothing of the cached switches: culling goes off and the alpha reference to 0, so
// ResetDevice puts the switches back afterwards.
void CGraphicsD3D9::ApplyDefaultStates() {
  gpu::Device& dev = *m_device;
  // Ordinary transparency: source x alpha + target x (1 - alpha). With alpha 0.25, a quarter of
  // the new colour is mixed with three quarters of the old.
  dev.SetRenderState(RenderState::SrcBlend, gpu::kBlendSrcAlpha);
  dev.SetRenderState(RenderState::DestBlend, gpu::kBlendInvSrcAlpha);
  dev.SetRenderState(RenderState::CullMode, gpu::kCullNone);
  // With "greater or equal" a reference of 0 lets each pixel pass; SetAlphaToCoverage raises it
  // while it is on.
  dev.SetRenderState(RenderState::AlphaRef, 0);
  dev.SetRenderState(RenderState::AlphaFunc, gpu::kCmpGreaterEqual);
  dev.SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev.SetRenderState(RenderState::Lighting, 0);
  dev.SetRenderState(RenderState::SeparateAlphaBlendEnable, 1);
  dev.SetRenderState(RenderState::SrcBlendAlpha, gpu::kBlendSrcAlpha);
  dev.SetRenderState(RenderState::DestBlendAlpha, gpu::kBlendInvSrcAlpha);
  if (m_multiSampleType == gpu::MultiSample::None)
    dev.SetRenderState(RenderState::MultiSampleAntialias, 0);
  for (uint32_t s = 0; s < 4; ++s) {
    dev.SetSamplerState(s, gpu::SamplerState::MagFilter, gpu::kFilterLinear);
    dev.SetSamplerState(s, gpu::SamplerState::MinFilter, m_filter);
    // No mip filter means sampling stays on the top level until something else changes the state.
    dev.SetSamplerState(s, gpu::SamplerState::MipFilter, gpu::kFilterNone);
    dev.SetSamplerState(s, gpu::SamplerState::MaxAnisotropy, m_maxAnisotropy);
  }
  for (uint32_t s = 0; s < 4; ++s) {
    dev.SetTextureStageState(s, gpu::TextureStageState::ColorArg2, gpu::kTaDiffuse);
    dev.SetTextureStageState(s, gpu::TextureStageState::AlphaOp, gpu::kTopModulate);
    dev.SetTextureStageState(s, gpu::TextureStageState::AlphaArg2, gpu::kTaDiffuse);
  }
  // Identity in all three transforms: fixed-function vertices pass through unchanged.
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  dev.SetTransform(gpu::TransformType::World, kIdentity);
  dev.SetTransform(gpu::TransformType::View, kIdentity);
  dev.SetTransform(gpu::TransformType::Projection, kIdentity);
}

// Adopts a pending size, clears the target and opens the scene. On false the scene is not open and
// last frame's primitives are still queued.
bool CGraphicsD3D9::BeginScene() {
  // Done ahead of the clear, so the whole frame is drawn at the new size.
  if (m_resizePending) {
    ResetDevice();
    m_resizePending = false;
  }
  uint32_t flags = gpu::kClearTarget | gpu::kClearZBuffer;
  // Clear fails when asked for stencil on a depth format without it, so the flag is added only
  // when a stencil format was chosen.
  if (m_needStencil) flags |= gpu::kClearStencil;
  if (Failed(m_device->Clear(flags, m_background, 1.0f, 0))) {
    Log::Error(L"CGraphicsD3D9::BeginScene(): m_device->Clear() Failed");
    return false;
  }
  if (Failed(m_device->BeginScene())) {
    Log::Error(L"CGraphicsD3D9::BeginScene(): m_device->BeginScene() Failed");
    return false;
  }
  // A new frame drops last frame's queued primitives.
  if (GetEngine().m_primitive) GetEngine().m_primitive->Clear();
  return true;
}

// Closes the frame and presents it. True means the device can go on to the next frame, which
// includes the case where it was lost and has been reset; the frame itself is then not shown.
bool CGraphicsD3D9::EndScene() {
  Engine& engine = GetEngine();
  EndLayer(nullptr);  // a layer left open still reaches the frame
  // Comes after EndLayer, so sprites still waiting are drawn to the frame itself and not into the
  // layer.
  if (engine.m_sprite) engine.m_sprite->Flush();
  if (Failed(m_device->EndScene())) {
    Log::Error(L"CGraphicsD3D9::EndScene(): m_device->EndScene() Failed");
    return false;
  }
  // Called ahead of Present, which may block for the vertical sync.
  engine.m_system->EndFrameTiming();
  if (m_device->Present() != gpu::kErrDeviceLost) return true;

  Log::Info(L"CGraphicsD3D9::EndScene(): m_device->Present() returned D3DERR_DEVICELOST");
  for (int attempt = 0; attempt < kLostDeviceAttempts; ++attempt) {
    // A device in this state cannot be reset yet, so wait and ask again. Another answer, such as
    // "not reset", moves on to ResetDevice. A failed reset uses up one round without sleeping.
    if (m_device->TestCooperativeLevel() == gpu::kErrDeviceLost) {
      m_sleep(kLostDeviceWaitMs);
      continue;
    }
    if (ResetDevice()) {
      Log::Info(L"CGraphicsD3D9::EndScene(): ResetDevice() succeeded");
      return true;
    }
    Log::Error(L"CGraphicsD3D9::EndScene(): ResetDevice() failed");
  }
  Log::Warning(L"CGraphicsD3D9::EndScene(): could not reset device");
  return false;
}

// Runs on the drawing thread, outside a scene. Services let go of their device resources in the
// reverse of start-up order, the window thread resets, then states and services are restored in
// start-up order. False means a service could not restore itself, and those after it were not
// asked.
bool CGraphicsD3D9::ResetDevice() {
  Engine& engine = GetEngine();
  const int64_t start = FileTimeNow();

  if (engine.m_primitive) engine.m_primitive->OnLostDevice();
  if (engine.m_vertex) engine.m_vertex->OnLostDevice();
  if (engine.m_sprite) engine.m_sprite->OnLostDevice();
  if (engine.m_shader) engine.m_shader->OnLostDevice();
  if (engine.m_texture) engine.m_texture->OnLostDevice();

  // The window thread resets the device; it needs the context this thread holds.
  m_device->ReleaseThread();
  // The window thread answers this request by calling Reset. This thread blocks until the request
  // is done, so the notifier must be served by a different thread.
  engine.m_notifier->Post(kRequestDeviceReset);
  while (!engine.m_notifier->IsDone()) platform::SleepMs(1);

  // Before the services' OnResetDevice, so they find the default states in place.
  ApplyDefaultStates();
  // The device is back at its defaults; make it agree with the switches cached here again.
  if (!m_depthWrite) m_device->SetRenderState(RenderState::ZWriteEnable, 0);
  if (!m_depthTest) m_device->SetRenderState(RenderState::ZEnable, 0);
  if (!m_colorWrite) m_device->SetRenderState(RenderState::ColorWriteEnable, 0);
  if (m_cullBackFaces) m_device->SetRenderState(RenderState::CullMode, gpu::kCullCCW);
  // The flag is cleared first because SetAlphaToCoverage returns early when the value is
  // unchanged, and the device would then stay without its states.
  if (m_alphaToCoverage) {
    m_alphaToCoverage = false;
    SetAlphaToCoverage(true);
  }

  gpu::Device* device = m_device.get();
  if (engine.m_texture && !engine.m_texture->OnResetDevice(device, m_canAutoGenMipmap)) return false;
  if (engine.m_shader && !engine.m_shader->OnResetDevice(device, m_shaderModel3)) return false;
  if (engine.m_sprite && !engine.m_sprite->OnResetDevice(device)) return false;
  if (engine.m_vertex && !engine.m_vertex->OnResetDevice(device)) return false;
  if (engine.m_primitive && !engine.m_primitive->OnResetDevice(device)) return false;

  const int64_t elapsed = FileTimeNow() - start;
  // 10000 units of 100 ns make one millisecond, so 250000 units log as 25ms.
  Log::Info(L"Device reset overhead: " + std::to_wstring(elapsed / 10000) + L"ms");
  return true;
}

// A reset fails while references to the back buffer or depth surface are held, so they go first
// and are fetched again on success. After a failure both pointers stay null.
bool CGraphicsD3D9::Reset() {
  ReleaseSurfaces();
  gpu::PresentParameters pp = MakePresentParameters();
  bool ok = !Failed(m_device->Reset(pp));
  if (ok) AcquireSurfaces();
  // The main thread takes the device back once the request is done.
  m_device->ReleaseThread();
  return ok;
}

void CGraphicsD3D9::ResizeBuffer(int width, int height) {
  // The sizes are compared as 64-bit values, so a negative argument is not converted to unsigned
  // and mistaken for a large size.
  if (static_cast<int64_t>(width) == m_width && static_cast<int64_t>(height) == m_height) return;
  auto clamp = [](int v) { return v < 1 ? 1 : v > 4095 ? 4096 : v; };
  m_width = static_cast<uint32_t>(clamp(width));
  m_height = static_cast<uint32_t>(clamp(height));
  // The device is not touched here. Several calls before the next BeginScene lead to one reset,
  // with the last size. The projection takes in the new aspect ratio at the next SetCamera.
  m_resizePending = true;
  Log::Info(L"CGraphicsD3D9::ResizeBuffer(): size(" + Num(m_width) + L"x" + Num(m_height) + L")");
}

void CGraphicsD3D9::SetCamera(const Camera& camera) {
  m_camera = camera;
  UpdateMatrices();
}

// Builds a left-handed view, a perspective projection and the billboard matrix from the camera.
// With the default eye (0, 4, -4) looking at the origin, z is (0, -0.707, 0.707), x is (1, 0, 0)
// and y is (0, 0.707, 0.707).
void CGraphicsD3D9::UpdateMatrices() {
  const Camera& c = m_camera;
  Vec3 z = Normalize(Sub(c.target, c.eye));
  Vec3 x = Normalize(Cross(c.up, z));
  // Needs no normalising: z and x are unit vectors at right angles. It also corrects an up vector
  // that is not square to the view direction.
  Vec3 y = Cross(z, x);
  Mat4 view;
  view.m[0][0] = x.x; view.m[0][1] = y.x; view.m[0][2] = z.x; view.m[0][3] = 0;
  view.m[1][0] = x.y; view.m[1][1] = y.y; view.m[1][2] = z.y; view.m[1][3] = 0;
  view.m[2][0] = x.z; view.m[2][1] = y.z; view.m[2][2] = z.z; view.m[2][3] = 0;
  // The translation is the eye measured along each axis, negated, which moves the eye to the
  // origin. For the default camera the third value is 5.657, the distance of the target straight
  // ahead.
  view.m[3][0] = -Dot(x, c.eye);
  view.m[3][1] = -Dot(y, c.eye);
  view.m[3][2] = -Dot(z, c.eye);
  view.m[3][3] = 1;

  const double kNear = 0.001;
  const double f = c.farPlane;
  // The field of view is vertical: 45 degrees gives 1 / tan(22.5) = 2.414. The x scale is narrowed
  // by height / width, so 1280x720 gives 2.414 x 0.5625 = 1.358 and circles stay round.
  const double s = 1.0 / std::tan(c.fov * M_PI / 180.0 / 2.0);
  // Before the first back buffer exists there is no aspect ratio; a square one stands in so
  // the matrices stay finite.
  const double aspect = m_width > 0 ? static_cast<double>(m_height) / m_width : 1.0;
  Mat4 proj;
  for (auto& row : proj.m)
    for (double& v : row) v = 0;
  proj.m[0][0] = s * aspect;
  proj.m[1][1] = s;
  // With w taken from the view depth, these terms map the near plane to 0 and the far plane to 1
  // after the divide.
  proj.m[2][2] = f / (f - kNear);
  proj.m[2][3] = 1;
  proj.m[3][2] = -kNear * f / (f - kNear);

  m_viewProjection = Multiply(view, proj);
  m_billboard = Inverse(view);
  // Without its translation the inverse view keeps just the camera's rotation, so a quad
  // multiplied by it faces the camera and can be placed anywhere.
  m_billboard.m[3][0] = m_billboard.m[3][1] = m_billboard.m[3][2] = 0;
}

// Writes and tests are compared separately, so changing one costs one device call. The cached
// values must match the device, which is why ResetDevice writes the switched-off ones again.
void CGraphicsD3D9::SetDepthState(bool writeEnable, bool testEnable) {
  if (writeEnable != m_depthWrite) {
    m_device->SetRenderState(RenderState::ZWriteEnable, writeEnable ? 1 : 0);
    m_depthWrite = writeEnable;
  }
  if (testEnable != m_depthTest) {
    m_device->SetRenderState(RenderState::ZEnable, testEnable ? 1 : 0);
    m_depthTest = testEnable;
  }
}

void CGraphicsD3D9::SetColorWrite(bool enable) {
  if (enable == m_colorWrite) return;
  // 0xF is one bit each for red, green, blue and alpha.
  m_device->SetRenderState(RenderState::ColorWriteEnable, enable ? 0xF : 0);
  m_colorWrite = enable;
}

void CGraphicsD3D9::SetCullBackFaces(bool enable) {
  if (enable == m_cullBackFaces) return;
  m_device->SetRenderState(RenderState::CullMode, enable ? gpu::kCullCCW : gpu::kCullNone);
  m_cullBackFaces = enable;
}

// Turns pixel alpha into sample coverage, for cut-out edges smoothed by multisampling. The vendor
// switch is a four-letter code or 0 written to a render state with another normal use; on other
// vendors only the alpha test changes.
void CGraphicsD3D9::SetAlphaToCoverage(bool enable) {
  if (enable == m_alphaToCoverage) return;
  m_alphaToCoverage = enable;
  gpu::Device& dev = *m_device;
  if (enable) {
    dev.SetRenderState(RenderState::AlphaTestEnable, 1);
    // With the "greater or equal" test, pixels of alpha 15 and up out of 255 are drawn; nearly
    // transparent ones are dropped.
    dev.SetRenderState(RenderState::AlphaRef, 15);
    if (m_vendorId == 0x1002) dev.SetRenderState(RenderState::PointSize, gpu::FourCC('A', '2', 'M', '1'));
    if (m_vendorId == 0x10DE) dev.SetRenderState(RenderState::AdaptiveTessY, gpu::FourCC('A', 'T', 'O', 'C'));
  } else {
    dev.SetRenderState(RenderState::AlphaTestEnable, 0);
    dev.SetRenderState(RenderState::AlphaRef, 0);
    if (m_vendorId == 0x1002) dev.SetRenderState(RenderState::PointSize, gpu::FourCC('A', '2', 'M', '0'));
    if (m_vendorId == 0x10DE) dev.SetRenderState(RenderState::AdaptiveTessY, 0);
  }
}

int CGraphicsD3D9::GetVertexTextureFormat() const {
  // 0 stands both for A8R8G8B8 and for no vertex textures at all.
  return m_vertexTextureFormat == Format::R32F ? 2 : 0;
}

void CGraphicsD3D9::BeginLayer(int divisor) {
  // Layers do not nest: a second call before EndLayer is ignored, and the first divisor holds.
  if (!m_device || m_layerOpen || divisor < 1) return;
  // When the device cannot open a layer the flag stays false, so draws go to the frame and the
  // matching EndLayer does nothing.
  m_layerOpen = gpu::Succeeded(m_device->BeginLayer(static_cast<uint32_t>(divisor)));
}

void CGraphicsD3D9::EndLayer(const std::vector<PictureArea>* region) {
  if (!m_layerOpen) return;
  m_layerOpen = false;
  if (!region) {
    m_device->EndLayer(nullptr, 0);
    return;
  }
  // The back buffer's pixels of each area, every edge rounded alike, so that areas that meet
  // give rectangles that meet without overlapping. An empty region lays nothing (no
  // rectangles at all would mean everywhere).
  m_layerRects.clear();
  // Values outside 0..1 are held to the picture. Areas sharing the edge 0.5 on a width of 1279
  // both get 640 (639.5 rounded), one as its right and the other as its left.
  const auto edge = [](double v, uint32_t size) {
    return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * size));
  };
  for (const PictureArea& a : *region) {
    const gpu::Rect r{edge(a.left, m_width), edge(a.top, m_height), edge(a.right, m_width),
                      edge(a.bottom, m_height)};
    // Thin or reversed areas give no pixels and are left out: 0.1 to 0.1002 of 1280 rounds to 128
    // on both sides.
    if (r.right > r.left && r.bottom > r.top) m_layerRects.push_back(r);
  }
  // A null pointer would mean the whole frame, so an empty list passes a real address with a count
  // of 0.
  static const gpu::Rect kNone{};
  m_device->EndLayer(m_layerRects.empty() ? &kNone : m_layerRects.data(),
                     static_cast<uint32_t>(m_layerRects.size()));
}

// The image is written only once the read has succeeded; on false it keeps what it had.
bool CGraphicsD3D9::CaptureBackBuffer(Image* image) {
  if (!image || !m_device) return false;
  std::vector<uint32_t> pixels;
  uint32_t w = 0, h = 0;
  if (Failed(m_device->ReadBackBuffer(&pixels, &w, &h))) return false;
  image->pixels = std::move(pixels);
  image->width = w;
  image->height = h;
  return true;
}

Vec3 Graphics::ToScreen(const Vec3& p) {
  Engine& engine = GetEngine();
  const Mat4& m = *engine.m_graphics->GetViewProjectionMatrix();
  const double far = engine.m_graphics->GetCamera()->farPlane;
  const WindowState* ws = engine.m_system->GetWindowState();
  double h[4];
  // The point as a row vector with w = 1, times the view-projection matrix. h[3] is then its depth
  // in front of the camera.
  for (int j = 0; j < 4; ++j) h[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
  Vec3 out;
  // Maps -1..1 to the window's client size, which may differ from the back buffer's: 0 lands in
  // the middle. The y line flips the axis, so 1 is the top row's 0.
  out.x = (h[0] / h[3] + 1.0) * 0.5 * ws->clientWidth;
  out.y = ws->clientHeight * (1.0 - (h[1] / h[3] + 1.0) * 0.5);
  // The near plane is so close that h[2] almost equals h[3], so this is nearly depth / far: a
  // point 4096 ahead with a far plane of 8192 gives about 0.5.
  out.z = h[2] * h[2] / (h[3] * far);
  return out;
}
