/*
 * Drives a camera, or a video file in its place, through a capture object made by a module that is
 * loaded on first use. Start makes sure the probe has been requested, waits for the notifier and
 * then opens the device; GetFrame reads into the one image the service keeps. The probe releases
 * the device again, so Start has to open it anew. Stop clears m_settled, which makes the next
 * session go through the slow first read again.
 */
#include "devices/camera_service.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/engine.h"
#include "common/log.h"
#include "common/notifier.h"
#include "devices/camera_capture.h"
#include "devices/camera_library.h"
#include "platform/shared_library.h"

struct CCamera::Capture {
  std::unique_ptr<platform::SharedLibrary> module;  // declared first: outlives the capture
  std::unique_ptr<CameraCapture> capture;
  bool tried = false;  // the module was looked for (once per camera)
  bool fromFile = false;
};

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CCamera::CCamera() : m_capture(std::make_unique<Capture>()) {}

CCamera::~CCamera() { Stop(); }

bool CCamera::Loaded() {
  Capture& c = *m_capture;
  if (c.capture) return true;
  // After a failed load, later calls return false at once, without another search or another error
  // line.
  if (c.tried) return false;
  c.tried = true;
  c.module = platform::SharedLibrary::OpenBesideProgram(kCameraModuleFile);
  auto create = c.module ? reinterpret_cast<CreateCameraCaptureFunction>(
                               c.module->Symbol(kCameraModuleEntry))
                         : nullptr;
  if (create) c.capture.reset(create(CameraLibraryOptimizationsEnabled() ? 1 : 0));
  if (!c.capture) {
    c.module.reset();
    Log::Error(L"カメラのモジュール (libplume_camera.so) を読み込めないため、カメラは使えません。");
    return false;
  }
  return true;
}

bool CCamera::Open() {
  if (!Loaded()) return false;
  Capture& c = *m_capture;
  const char* file = std::getenv(kCameraFileVariable);
  // A variable that is set but empty counts as unset, so device 0 is used.
  c.fromFile = file && *file;
  if (c.fromFile) {
    // Asking every back end about a file that is not there takes a second or so.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    return c.capture->OpenFile(file);
  }
  return c.capture->OpenDevice(0);
}

bool CCamera::Init() {
  if (Open()) {
    Log::Info(L"カメラが初期化されました。");
    m_capture->capture->Release();
  }
  // Set even when nothing opened: it records that the probe has run, not that it succeeded, so
  // Start does not ask for it again.
  m_probed = true;
  return true;
}

bool CCamera::Start() {
  INotifier& notifier = *GetEngine().m_notifier;
  // The wait below runs even when nothing is posted here, so a request still in progress ends
  // before the capture object is used.
  if (!m_probed) notifier.Post(kRequestCameraProbe);
  while (!notifier.IsDone()) SleepMs(1);
  if (IsActive()) {
    Log::Warning(L"カメラはすでにアクティブです。");
    return true;
  }
  if (!Open()) return false;
  Log::Info(L"カメラによる撮影を開始します。");
  return true;
}

bool CCamera::IsActive() { return m_capture->capture && m_capture->capture->IsOpened(); }

void CCamera::Stop() {
  if (!IsActive()) return;
  m_capture->capture->Release();
  m_settled = false;
  Log::Info(L"カメラによる撮影を終了しました。");
}

void CCamera::Read() {
  if (m_capture->capture) m_capture->capture->Read(m_capture->fromFile);
}

const Image* CCamera::GetFrame() {
  // The first call of a session blocks for about a second: one read, a pause, a second read, and
  // then the read whose frame is returned.
  if (!m_settled) {
    // Cameras adjust exposure and white balance over their first frames.
    Log::Info(L"カメラの映像を調整しています...");
    Read();
    SleepMs(1000);
    Read();
    m_settled = true;
    Log::Info(L"カメラの映像の調整が完了しました。");
  }
  Read();

  CameraCapture* capture = m_capture->capture.get();
  const int width = capture ? capture->FrameWidth() : 0, height = capture ? capture->FrameHeight() : 0;
  if (width <= 0 || height <= 0) {
    // With no frame the image becomes 0 x 0 instead of keeping the previous picture.
    m_image.Resize(0, 0, 0xFFFFFFFFu);
    return &m_image;
  }
  // The resize has to come before the copy, because CopyFrame is given no buffer size and writes
  // four bytes per pixel: 640 x 480 needs 1228800 bytes.
  m_image.Resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0xFFFFFFFFu);
  // The image's own pixels are the destination: blue, green, red from the frame, alpha 255.
  capture->CopyFrame(reinterpret_cast<uint8_t*>(m_image.pixels.data()));
  return &m_image;
}
