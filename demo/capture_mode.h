#pragma once
// A video capture as the driver of the demo's frames: the piece runs on the virtual clock,
// every frame of the captured span is read back after it is drawn and handed to the encoder
// with the sound mixed while it is shown; the frames before the span run with their draws
// skipped, and the run ends after the span's last frame.
#include <chrono>
#include <cstdint>
#include <memory>

#include "demo/capture.h"
#include "demo/frame_driver.h"
#include "demo/virtual_clock.h"

class CaptureMode : public FrameDriver {
 public:
  // `soundFrames`: the soundtrack's length in sample frames at the clock's rate.
  CaptureMode(std::unique_ptr<VideoCapture> capture, std::unique_ptr<VirtualClock> clock,
              int64_t soundFrames);

  bool Begin() override;
  void AdvanceClock(bool firstFrame) override;
  bool WantsPicture(const FrameTime& time) override;
  bool FrameDone(const FrameTime& time) override;
  int Finish() override;

 private:
  void HandOver(const Wave& sound);

  std::unique_ptr<VideoCapture> m_capture;
  std::unique_ptr<VirtualClock> m_clock;
  int64_t m_soundFrames;
  int64_t m_frame = 0;     // the frame being drawn (its sound starts at FramesBefore(m_frame))
  bool m_pending = false;  // m_picture holds frame m_frame, waiting for its sound
  Image m_picture;
  std::chrono::steady_clock::time_point m_frameStart;  // when this frame's drawing began
  bool m_failed = false;
};
