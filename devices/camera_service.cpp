#include "devices/camera_service.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/engine.h"
#include "common/log.h"
#include "common/notifier.h"

struct CCamera::Capture {
  cv::VideoCapture capture;
  cv::Mat frame;      // as delivered: 8-bit blue, green, red
  cv::Mat converted;  // a frame of another layout brought to blue, green, red
  cv::Mat alpha;      // one plane of 255, kept while the frame size stays
  bool fromFile = false;
};

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

CCamera::CCamera() : m_capture(std::make_unique<Capture>()) {}

CCamera::~CCamera() { Stop(); }

bool CCamera::Open() {
  // A missing camera is an ordinary outcome here; the library's own warnings about it would
  // land in the engine's log stream, so they are kept quiet.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  Capture& c = *m_capture;
  const char* file = std::getenv(kCameraFileVariable);
  c.fromFile = file && *file;
  try {
    if (c.fromFile) {
      // Asking every back end about a file that is not there takes a second or so.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) return false;
      c.capture.open(file, cv::CAP_ANY);
    } else {
      c.capture.open(0, cv::CAP_V4L2);
    }
    return c.capture.isOpened();
  } catch (const cv::Exception&) {
    return false;
  }
}

bool CCamera::Init() {
  if (Open()) {
    Log::Info(L"カメラが初期化されました。");
    m_capture->capture.release();
  }
  m_probed = true;
  return true;
}

bool CCamera::Start() {
  INotifier& notifier = *GetEngine().m_notifier;
  if (!m_probed) notifier.Post(kRequestCameraProbe);
  while (!notifier.IsDone()) SleepMs(1);
  if (m_capture->capture.isOpened()) {
    Log::Warning(L"カメラはすでにアクティブです。");
    return true;
  }
  if (!Open()) return false;
  Log::Info(L"カメラによる撮影を開始します。");
  return true;
}

bool CCamera::IsActive() { return m_capture->capture.isOpened(); }

void CCamera::Stop() {
  if (!m_capture->capture.isOpened()) return;
  m_capture->capture.release();
  m_settled = false;
  Log::Info(L"カメラによる撮影を終了しました。");
}

void CCamera::Read() {
  Capture& c = *m_capture;
  try {
    if (!c.capture.read(c.frame) && c.fromFile && c.capture.isOpened()) {
      // The stand-in file ran out: start it again.
      c.capture.set(cv::CAP_PROP_POS_FRAMES, 0);
      c.capture.read(c.frame);
    }
  } catch (const cv::Exception&) {
    c.frame.release();
  }
}

const Image* CCamera::GetFrame() {
  Capture& c = *m_capture;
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

  cv::Mat* frame = &c.frame;
  if (!frame->empty() && frame->type() != CV_8UC3) {
    // Grey or four-channel devices are brought to the usual three channels first.
    const int code = frame->channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR;
    if (frame->depth() == CV_8U && (frame->channels() == 1 || frame->channels() == 4)) {
      cv::cvtColor(*frame, c.converted, code);
      frame = &c.converted;
    } else {
      c.frame.release();
    }
  }
  if (frame->empty()) {
    m_image.Resize(0, 0, 0xFFFFFFFFu);
    return &m_image;
  }
  m_image.Resize(static_cast<uint32_t>(frame->cols), static_cast<uint32_t>(frame->rows),
                 0xFFFFFFFFu);
  if (c.alpha.size() != frame->size()) c.alpha = cv::Mat(frame->size(), CV_8UC1, cv::Scalar(255));
  // The image's own pixels are the destination: blue, green, red from the frame, alpha 255.
  cv::Mat out(frame->rows, frame->cols, CV_8UC4, m_image.pixels.data());
  const cv::Mat sources[] = {*frame, c.alpha};
  const int pairs[] = {0, 0, 1, 1, 2, 2, 3, 3};
  cv::mixChannels(sources, 2, &out, 1, pairs, 4);
  return &m_image;
}
