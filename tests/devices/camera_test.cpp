// The camera service against video files written by the capture library itself, standing in
// for device 0, and with no device at all. A thread of the test serves the request channel as
// the window thread does, so the probe runs where it runs in the program.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/engine.h"
#include "support/log_capture.h"
#include "devices/camera_service.h"
#include "support/temp_dir.h"

using test_support::LogCapture;

namespace {

// Writes a short video of solid frames in blue, green, red; false when no writer is available.
bool WriteVideo(const std::string& path, int width, int height, cv::Scalar bgr) {
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                         cv::Size(width, height));
  if (!writer.isOpened()) return false;
  cv::Mat frame(height, width, CV_8UC3, bgr);
  for (int i = 0; i < 5; ++i) writer.write(frame);
  return true;
}

class CameraTest : public testing::Test {
 protected:
  void SetUp() override {
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    m_windowThread = std::thread([this] {
      while (!m_stop.load()) {
        if (int code = m_slot->m_notifier->Peek()) {
          if (code == kRequestCameraProbe) {
            m_probeThread = std::this_thread::get_id();
            m_slot->m_camera->Init();
          }
          m_slot->m_notifier->Done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  void TearDown() override {
    m_stop = true;
    m_windowThread.join();
    m_slot.reset();
    g_engine = nullptr;
    unsetenv(kCameraFileVariable);
  }
  ICamera& Camera() { return *m_slot->m_camera; }
  // The camera's log lines so far, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const std::string& l : m_log.Lines())
      if (l.find("カメラ") != std::string::npos) lines.push_back(l.substr(0, l.find('\n')));
    return lines;
  }
  // Feeds frames from a fresh video of that size; skips the test when none can be written.
  void UseVideo(int width, int height, cv::Scalar bgr = cv::Scalar(40, 120, 200)) {
    std::string path = m_dir.FileString("camera_" + std::to_string(width) + ".avi");
    if (!WriteVideo(path, width, height, bgr)) GTEST_SKIP() << "no video writer";
    setenv(kCameraFileVariable, path.c_str(), 1);
  }

  LogCapture m_log;
  test_support::TempDir m_dir{"plume_camera"};
  std::unique_ptr<Engine> m_slot;
  std::thread m_windowThread;
  std::atomic<bool> m_stop{false};
  std::thread::id m_probeThread;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void ExpectFrame(const Image* image, uint32_t width, uint32_t height) {
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width, width);
  ASSERT_EQ(image->height, height);
  ASSERT_EQ(image->pixels.size(), size_t{width} * height);
  EXPECT_TRUE(std::all_of(image->pixels.begin(), image->pixels.end(),
                          [](uint32_t p) { return (p >> 24) == 255; }))
      << "every pixel has alpha 255";
  // The video's colour (red 200, green 120, blue 40) in the image's byte order, give or take
  // what the video's compression changes.
  uint32_t p = image->pixels[size_t{height / 2} * width + width / 2];
  EXPECT_NEAR(int((p >> 16) & 255), 200, 8);
  EXPECT_NEAR(int((p >> 8) & 255), 120, 8);
  EXPECT_NEAR(int(p & 255), 40, 8);
}

TEST_F(CameraTest, FramesOfTheVideoSizeWithAlphaAfterOneSecondOfSettling) {
  UseVideo(640, 480);
  if (IsSkipped()) return;

  ASSERT_TRUE(Camera().Start());
  EXPECT_NE(m_probeThread, std::thread::id()) << "the probe ran on the serving thread";
  EXPECT_NE(m_probeThread, std::this_thread::get_id());
  EXPECT_TRUE(Camera().IsActive());

  auto start = Clock::now();
  ExpectFrame(Camera().GetFrame(), 640, 480);
  EXPECT_GE(Seconds(start), 1.0) << "the first frame waits for the camera to settle";
  // Later frames do not settle again; the five-frame video starts over when it runs out.
  for (int i = 0; i < 8; ++i) ExpectFrame(Camera().GetFrame(), 640, 480);

  // A second start keeps the open capture.
  EXPECT_TRUE(Camera().Start());
  EXPECT_TRUE(Camera().IsActive());
  Camera().Stop();
  EXPECT_FALSE(Camera().IsActive());
  Camera().Stop();  // nothing open: nothing logged

  const std::vector<std::string> expected = {
      "[info] カメラが初期化されました。",
      "[info] カメラによる撮影を開始します。",
      "[info] カメラの映像を調整しています...",
      "[info] カメラの映像の調整が完了しました。",
      "[warning] カメラはすでにアクティブです。",
      "[info] カメラによる撮影を終了しました。",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(CameraTest, AStartAfterAStopSettlesAgainAndDoesNotProbeAgain) {
  UseVideo(1280, 720);
  if (IsSkipped()) return;
  ASSERT_TRUE(Camera().Start());
  ExpectFrame(Camera().GetFrame(), 1280, 720);
  Camera().Stop();

  m_probeThread = std::thread::id();
  ASSERT_TRUE(Camera().Start());
  EXPECT_EQ(m_probeThread, std::thread::id()) << "the probe runs once per process";
  auto start = Clock::now();
  ExpectFrame(Camera().GetFrame(), 1280, 720);
  EXPECT_GE(Seconds(start), 1.0);

  auto lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[info] カメラが初期化されました。"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[info] カメラの映像の調整が完了しました。"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[info] カメラによる撮影を開始します。"), 2);
}

TEST_F(CameraTest, WithoutADeviceStartFailsAndNothingIsLogged) {
  // A stand-in that does not exist, and (where the machine has no camera) device 0 itself.
  setenv(kCameraFileVariable, m_dir.FileString("missing.avi").c_str(), 1);
  EXPECT_FALSE(Camera().Start());
  EXPECT_FALSE(Camera().IsActive());
  EXPECT_NE(m_probeThread, std::thread::id()) << "the probe was asked for";
  if (!std::filesystem::exists("/dev/video0")) {
    unsetenv(kCameraFileVariable);
    EXPECT_FALSE(Camera().Start());
  }
  EXPECT_TRUE(Lines().empty());
  // A frame asked for anyway is empty.
  const Image* image = Camera().GetFrame();
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->IsEmpty());
}

}  // namespace
