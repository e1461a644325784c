#include "demo/capture_mode.h"

#include <chrono>
#include <iostream>

#include "app/engine.h"
#include "platform/gpu_gl_device.h"

CaptureMode::CaptureMode(std::unique_ptr<VideoCapture> capture,
                         std::unique_ptr<VirtualClock> clock, int64_t soundFrames)
    : m_capture(std::move(capture)), m_clock(std::move(clock)), m_soundFrames(soundFrames) {}

bool CaptureMode::Begin() {
  if (!m_capture) {
    std::cerr << "far-lanterns: no capture was prepared\n";
    m_failed = true;
    return false;
  }
  if (!m_clock) {
    std::cerr << "far-lanterns: a capture needs the offline sound device, which could not "
                 "start\n";
    m_failed = true;
    return false;
  }
  std::string error;
  if (!m_capture->Begin(m_soundFrames, &error)) {
    std::cerr << "far-lanterns: " << error << "\n";
    m_failed = true;
    return false;
  }
  return true;
}

void CaptureMode::HandOver(const Wave& sound) {
  std::vector<int16_t> stereo;
  stereo.reserve(sound.samples.size() * 2);
  for (const WaveSample& s : sound.samples) {
    stereo.push_back(s.left);
    stereo.push_back(s.right);
  }
  if (!m_capture->AddFrame(m_frame, std::move(m_picture), stereo)) m_failed = true;
  m_picture = Image();
  m_pending = false;
}

void CaptureMode::AdvanceClock(bool firstFrame) {
  // The first frame is drawn at the music's first sample; after it, the sound mixed now is
  // what plays while the previous frame is shown.
  if (!firstFrame) {
    Wave sound = m_clock->Advance();
    if (m_pending) HandOver(sound);
    ++m_frame;
  }
  m_frameStart = std::chrono::steady_clock::now();
  if (m_capture->Draws(m_frame)) m_capture->FirstFrameStarts();
}

bool CaptureMode::WantsPicture(const FrameTime&) { return m_capture->Draws(m_frame); }

bool CaptureMode::FrameDone(const FrameTime&) {
  if (m_failed) return false;
  if (!m_capture->Draws(m_frame)) return true;
  if (m_capture->Done(m_frame)) return false;
  Engine& engine = GetEngine();
  // The 2D batch is drawn when the frame ends; draw it now so the picture holds the overlays.
  engine.m_sprite->Flush();
  // The renderer finishes the frame before the read-back starts, so that the two are told
  // apart (the read-back would wait for it anyway).
  gpu::WaitForDraws();
  const auto drawn = std::chrono::steady_clock::now();
  if (!engine.m_graphics->CaptureBackBuffer(&m_picture)) {
    std::cerr << "far-lanterns: frame " << m_frame << " could not be read back\n";
    m_failed = true;
    return false;
  }
  using Seconds = std::chrono::duration<double>;
  m_capture->AddFrameTimes(Seconds(drawn - m_frameStart).count(),
                           Seconds(std::chrono::steady_clock::now() - drawn).count());
  m_pending = true;
  // After the span's last frame the run can end: its sound is mixed by Finish.
  return !m_capture->Done(m_frame + 1);
}

int CaptureMode::Finish() {
  if (!m_capture) return 2;
  if (m_pending && m_clock) HandOver(m_clock->Advance());
  const CaptureSpan& span = m_capture->Span();
  const bool complete = !m_failed && m_frame + 1 >= span.endFrame;
  std::string error;
  if (!m_capture->Finish(!complete, &error)) {
    std::cerr << "far-lanterns: " << error << "\n";
    return 1;
  }
  return complete ? 0 : 1;
}
