// The camera's capture library, built as a module of its own (see camera_capture.h). Nothing
// here may use the engine: the module is loaded into the program and sees only the library.
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "devices/camera_capture.h"

namespace {

class LibraryCapture : public CameraCapture {
 public:
  bool OpenFile(const char* path) override {
    try {
      m_capture.open(path, cv::CAP_ANY);
      return m_capture.isOpened();
    } catch (const cv::Exception&) {
      return false;
    }
  }
  bool OpenDevice(int index) override {
    try {
      m_capture.open(index, cv::CAP_V4L2);
      return m_capture.isOpened();
    } catch (const cv::Exception&) {
      return false;
    }
  }
  bool IsOpened() const override { return m_capture.isOpened(); }
  void Release() override { m_capture.release(); }

  void Read(bool loop) override {
    m_shown = nullptr;
    try {
      if (!m_capture.read(m_frame) && loop && m_capture.isOpened()) {
        m_capture.set(cv::CAP_PROP_POS_FRAMES, 0);
        m_capture.read(m_frame);
      }
    } catch (const cv::Exception&) {
      m_frame.release();
    }
    if (m_frame.empty() || m_frame.depth() != CV_8U) return;
    if (m_frame.channels() == 3) {
      m_shown = &m_frame;
    } else if (m_frame.channels() == 1 || m_frame.channels() == 4) {
      // Grey or four-channel devices are brought to the usual three channels first.
      cv::cvtColor(m_frame, m_converted,
                   m_frame.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
      m_shown = &m_converted;
    }
  }
  int FrameWidth() const override { return m_shown ? m_shown->cols : 0; }
  int FrameHeight() const override { return m_shown ? m_shown->rows : 0; }

  void CopyFrame(uint8_t* bgra) override {
    if (!m_shown) return;
    if (m_alpha.size() != m_shown->size()) m_alpha = cv::Mat(m_shown->size(), CV_8UC1, cv::Scalar(255));
    cv::Mat out(m_shown->rows, m_shown->cols, CV_8UC4, bgra);
    const cv::Mat sources[] = {*m_shown, m_alpha};
    const int pairs[] = {0, 0, 1, 1, 2, 2, 3, 3};
    cv::mixChannels(sources, 2, &out, 1, pairs, 4);
  }

 private:
  cv::VideoCapture m_capture;
  cv::Mat m_frame;      // as delivered
  cv::Mat m_converted;  // a frame of another layout brought to blue, green, red
  cv::Mat m_alpha;      // one plane of 255, kept while the frame size stays
  const cv::Mat* m_shown = nullptr;  // the last frame in blue, green, red; null when none
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CameraCapture* PlumeCreateCameraCapture(int optimized) {
  cv::setUseOptimized(optimized != 0);
  // A missing camera is an ordinary outcome; the library's own warnings about it would land in
  // the engine's log stream, so they are kept quiet.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  return new LibraryCapture();
}
