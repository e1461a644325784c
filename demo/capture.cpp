/*
 * Turns drawn frames and mixed sound into a video file, with the frame number as the common
 * timeline. PrepareCapture opens the encoder into a global slot and TakePreparedCapture moves it
 * to the caller, who calls Begin once the soundtrack's length is known, to fix the span of frames
 * to keep. AddFrame then passes on each frame of that span with its exact share of sound. Finish
 * or Discard closes the encoder, m_finished lets only the first of them do so, and the destructor
 * falls back on Finish.
 */
#include "demo/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/video_encoder.h"

namespace {

// The demo's clock: 140 beats a minute, four beats to the bar, bar 0 beginning 61500 samples
// before the soundtrack's first sample (the same arithmetic as the beat clock, in reverse).
constexpr int64_t kBarZeroLead = 61500;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The first frame whose start sample is at or after `sample` (sample >= 0).
int64_t FirstFrameAtOrAfter(int64_t sample, int rate, int fps) {
  // floor(n * rate / fps) >= sample  <=>  n * rate >= sample * fps (rate and fps positive).
  return (sample * fps + rate - 1) / rate;
}

}  // namespace

// Multiplying before dividing keeps rounding from adding up: at 44100 Hz and 24 fps a frame lasts
// 1837.5 samples, so frame 1 starts at 1837 and frame 2 at 3675.
int64_t FrameStartSample(int64_t frame, int rate, int fps) {
  return frame * rate / fps;
}

// At 44100 Hz a beat is 18900 samples and a bar 75600, so bar 0 starts at -61500 and bar 1 at
// 14100.
int64_t BarStartSample(int bar, int rate) {
  const int64_t samplesPerBeat = 60LL * rate / 140;
  return static_cast<int64_t>(bar) * 4 * samplesPerBeat - kBarZeroLead;
}

bool ComputeCaptureSpan(int fromBar, int toBar, int rate, int fps, int64_t soundFrames,
                        CaptureSpan* span, std::string* error) {
  const int64_t endOfSound = std::max<int64_t>(soundFrames, 0);
  const int64_t lastBar = std::max<int64_t>(0, (endOfSound + kBarZeroLead) /
                                                   (4 * (60LL * rate / 140)));
  // Bars that begin before the music clamp to sample 0. toBar itself is not kept, since the span
  // ends where that bar starts.
  int64_t first = fromBar >= 0 ? std::max<int64_t>(0, BarStartSample(fromBar, rate)) : 0;
  int64_t end = toBar >= 0 ? std::max<int64_t>(0, BarStartSample(toBar, rate)) : endOfSound;
  end = std::min(end, endOfSound);
  if (first >= endOfSound) {
    if (error)
      *error = "--from-bar " + std::to_string(fromBar) + " is past the end of the piece (its last bar is " +
               std::to_string(lastBar) + ")";
    return false;
  }
  CaptureSpan s;
  // Both ends round up, so adjoining ranges share no frame. At 44100 Hz and 60 fps, bar 1 starts
  // at sample 14100 and its first frame is 20, at 14700; frame 19, at 13965, belongs to the range
  // before.
  s.firstFrame = FirstFrameAtOrAfter(first, rate, fps);
  s.endFrame = FirstFrameAtOrAfter(end, rate, fps);
  if (s.endFrame <= s.firstFrame) {
    if (error) *error = "the bars asked for hold no frame";
    return false;
  }
  s.firstSample = FrameStartSample(s.firstFrame, rate, fps);
  // The sound ends with the last kept frame's share, and never past the soundtrack.
  s.endSample = std::min(FrameStartSample(s.endFrame, rate, fps), endOfSound);
  *span = s;
  return true;
}

std::unique_ptr<VideoCapture> VideoCapture::Open(const CommandLine& line, int width, int height,
                                                 int sampleRate, std::string* error) {
  // The constructor is private, so make_unique cannot call it.
  std::unique_ptr<VideoCapture> capture(new VideoCapture());
  capture->m_line = line;
  capture->m_width = width;
  capture->m_height = height;
  capture->m_rate = sampleRate;
  platform::VideoEncoderSettings settings;
  settings.path = line.captureFile;
  settings.width = width;
  settings.height = height;
  settings.fps = line.fps;
  settings.sampleRate = sampleRate;
  std::string why;
  capture->m_encoder = platform::VideoEncoder::Open(settings, &why);
  if (!capture->m_encoder) {
    if (error) *error = "cannot capture to " + line.captureFile + ": " + why;
    return nullptr;
  }
  return capture;
}

// When Open fails, the half-built capture is destroyed with a null m_encoder, hence the second
// test.
VideoCapture::~VideoCapture() {
  if (!m_finished && m_encoder) {
    std::string ignored;
    Finish(true, &ignored);
  }
}

// Until this succeeds the span is empty, so AddFrame ignores every frame and Done is true from
// frame 0.
bool VideoCapture::Begin(int64_t soundFrames, std::string* error) {
  if (!ComputeCaptureSpan(m_line.fromBar, m_line.toBar, m_rate, m_line.fps, soundFrames, &m_span,
                          error))
    return false;
  m_progress = std::make_unique<CaptureProgress>(
      m_span.Frames(), CaptureProgress::StderrIsTerminal(),
      [](const std::string& text) { std::cerr << text << std::flush; });
  std::cerr << "capture: " << m_line.captureFile << ", " << m_encoder->Describe() << ", frames "
            << m_span.firstFrame << " to " << m_span.endFrame - 1 << " ("
            << m_span.Frames() / static_cast<double>(m_line.fps) << " s)\n";
  return true;
}

bool VideoCapture::AddFrame(int64_t frame, Image picture, const std::vector<int16_t>& stereo) {
  if (frame < m_span.firstFrame || frame >= m_span.endFrame) return true;
  // The frame's share of sound, cut at the end of the span (the soundtrack's end).
  const int64_t start = FrameStartSample(frame, m_rate, m_line.fps);
  // The last frame can get less than a full share: with 1000 sample frames of sound at 44100 Hz
  // and 60 fps, frame 1 starts at 735 and gets 265 instead of 735.
  const int64_t wanted = std::max<int64_t>(
      0, std::min(FrameStartSample(frame + 1, m_rate, m_line.fps), m_span.endSample) - start);
  // Starting from zeros pads a short mix with silence, and the copy below drops the excess of a
  // long one, so the sound stays in step with the frame numbers.
  std::vector<int16_t> samples(static_cast<size_t>(wanted) * 2, 0);
  std::copy_n(stereo.begin(), std::min(samples.size(), stereo.size()), samples.begin());
  std::vector<uint32_t> pixels = std::move(picture.pixels);
  if (picture.width != static_cast<uint32_t>(m_width) ||
      picture.height != static_cast<uint32_t>(m_height) ||
      pixels.size() != static_cast<size_t>(m_width) * m_height) {
    // A frame that could not be read back is written black rather than shifting the timeline.
    pixels.assign(static_cast<size_t>(m_width) * m_height, 0xFF000000u);
  }
  if (!m_encoder->PushFrame(std::move(pixels), std::move(samples))) return false;
  ++m_framesAdded;
  m_samplesAdded += wanted;
  if (m_progress) m_progress->Frame(m_framesAdded);
  return true;
}

bool VideoCapture::Finish(bool interrupted, std::string* error) {
  if (m_finished) return true;
  // Set before the encoder is closed, so a failure here is reported once and the destructor does
  // not try again.
  m_finished = true;
  std::string why;
  const bool ok = m_encoder->Finish(&why);
  if (!ok) {
    if (error) *error = "capture to " + m_line.captureFile + " failed: " + why;
    return false;
  }
  std::string summary = Summary();
  if (interrupted) summary = "capture stopped early; " + summary;
  if (m_progress) m_progress->Finish(m_framesAdded, summary);
  return true;
}

void VideoCapture::Discard() {
  if (m_finished) return;
  m_finished = true;
  std::string ignored;
  // The encoder is finished and destroyed before the file is removed, so that it no longer works
  // on the file. The error_code form of remove reports failure without throwing.
  m_encoder->Finish(&ignored);
  m_encoder.reset();
  std::error_code error;
  std::filesystem::remove(m_line.captureFile, error);
}

void VideoCapture::FirstFrameStarts() {
  // The negative start value means no frame has begun. Later calls change nothing, so the caller
  // may call this for each drawn frame.
  if (m_firstFrameTime < 0) m_firstFrameTime = Now();
}

std::string VideoCapture::Summary() const {
  const platform::VideoEncoderTimes t = m_encoder->Times();
  const double wall = m_firstFrameTime < 0 ? 0 : Now() - m_firstFrameTime;
  // At least 1, so the per-frame averages do not divide by zero when no frame was added.
  const double frames = static_cast<double>(std::max<int64_t>(m_framesAdded, 1));
  auto ms = [frames](double seconds) { return seconds / frames * 1000.0; };
  char text[512];
  std::snprintf(text, sizeof text,
                "%s: %lld frames, %.3f s of sound in %.1f s (%.2f frames/s); per frame: drawing "
                "%.1f ms, read-back %.1f ms, waiting for the encoder %.1f ms; encoder thread: "
                "conversion %.1f ms, encoding %.1f ms",
                m_line.captureFile.c_str(), static_cast<long long>(m_framesAdded),
                static_cast<double>(m_samplesAdded) / m_rate, wall,
                wall > 0 ? m_framesAdded / wall : 0.0, ms(m_drawingSeconds), ms(m_readBackSeconds),
                ms(t.blocked), ms(t.convert), ms(t.encode));
  return text;
}

namespace {
std::unique_ptr<VideoCapture> g_preparedCapture;
}  // namespace

bool PrepareCapture(const CommandLine& line, int width, int height, int sampleRate,
                    std::string* error) {
  if (width % 2 != 0 || height % 2 != 0) {
    if (error)
      *error = "a captured video needs an even width and height, not " + std::to_string(width) +
               "x" + std::to_string(height) + " (give --size)";
    return false;
  }
  g_preparedCapture = VideoCapture::Open(line, width, height, sampleRate, error);
  return g_preparedCapture != nullptr;
}

bool CapturePrepared() { return g_preparedCapture != nullptr; }

// Moving out leaves the global null, so CapturePrepared is false afterwards and a second call
// returns null.
std::unique_ptr<VideoCapture> TakePreparedCapture() { return std::move(g_preparedCapture); }
