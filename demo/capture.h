#pragma once
// Capture of the piece to a video file. The demo runs on the virtual clock (the offline sound
// device): frame n is drawn at sound position floor(n x rate / fps) and is followed by the mix
// of the samples up to the next frame's position, so picture and sound are stamped exactly in
// the file however slowly the frames are drawn.
//
// A range of bars keeps the frames whose sound position lies in [start of bar A, start of
// bar B). The frames before it still run, with their draws skipped, so that everything a frame
// carries over from the ones before (drifting clouds, the sea's phase, smoothed positions) is
// exactly what a whole capture has at that frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo/capture_progress.h"
#include "demo/command_line.h"
#include "image/image.h"

namespace platform {
class VideoEncoder;
}

// The sound position (sample frames played) at which frame `frame` is drawn.
int64_t FrameStartSample(int64_t frame, int rate, int fps);
// The sample position at which bar `bar` begins on the demo's clock (negative for the bars
// before the music's first sample).
int64_t BarStartSample(int bar, int rate);

// Frames [firstFrame, endFrame) of a run whose soundtrack has `soundFrames` sample frames.
struct CaptureSpan {
  int64_t firstFrame = 0;
  int64_t endFrame = 0;
  int64_t firstSample = 0;  // sound position of the first kept frame
  int64_t endSample = 0;    // where the kept sound ends (the soundtrack's end at most)
  int64_t Frames() const { return endFrame - firstFrame; }
};
// fromBar/toBar -1: the beginning/the end. False with a one-line reason when the range holds no
// frame of the piece (a bar past the end).
bool ComputeCaptureSpan(int fromBar, int toBar, int rate, int fps, int64_t soundFrames,
                        CaptureSpan* span, std::string* error);

class VideoCapture {
 public:
  // Checks the encoders and creates the file, before anything is drawn. The size is the
  // pictures' size (even). False with a one-line reason.
  static std::unique_ptr<VideoCapture> Open(const CommandLine& line, int width, int height,
                                            int sampleRate, std::string* error);
  ~VideoCapture();

  // Once the soundtrack's length is known (after loading, before the first frame): the span
  // to keep. False with a one-line reason when the bars are outside the piece.
  bool Begin(int64_t soundFrames, std::string* error);
  const CaptureSpan& Span() const { return m_span; }

  // Whether frame `frame` is drawn (frames before the span run with draws skipped) and whether
  // the run can stop (every kept frame is done).
  bool Draws(int64_t frame) const { return frame >= m_span.firstFrame; }
  bool Done(int64_t frame) const { return frame >= m_span.endFrame; }

  // Marks the start of the first kept frame, from which the summary's wall time counts.
  void FirstFrameStarts();

  // Frame `frame` as drawn, and the interleaved stereo mix of the sound that plays while it is
  // shown (the samples from its position up to the next frame's). Frames outside the span are
  // ignored. False once the encoder has failed.
  bool AddFrame(int64_t frame, Image picture, const std::vector<int16_t>& stereo);

  // Writes the file's end; `interrupted` when the run stopped before the span's end (the file
  // then holds what was captured and still plays). False with a one-line reason.
  bool Finish(bool interrupted, std::string* error);

  // The run ended before its first frame: closes the file and removes it, as it holds nothing.
  void Discard();

  // Seconds one kept frame spent being drawn (from the start of its frame until the renderer
  // had finished it) and read back, measured by the caller; the encoder measures its own.
  void AddFrameTimes(double drawing, double readBack) {
    m_drawingSeconds += drawing;
    m_readBackSeconds += readBack;
  }
  // One line: frames, sound, wall time and speed since the first kept frame, and per frame the
  // time drawing, reading back, waiting for the encoder, and the encoder thread's conversion
  // and encoding (which overlap the drawing of the next frames).
  std::string Summary() const;

 private:
  VideoCapture() = default;
  CommandLine m_line;
  int m_width = 0, m_height = 0, m_rate = 0;
  CaptureSpan m_span;
  std::unique_ptr<platform::VideoEncoder> m_encoder;
  std::unique_ptr<CaptureProgress> m_progress;
  int64_t m_framesAdded = 0;
  int64_t m_samplesAdded = 0;
  double m_drawingSeconds = 0;
  double m_readBackSeconds = 0;
  double m_firstFrameTime = -1;  // when the first kept frame began (steady clock)
  bool m_finished = false;
};

// --- The capture as a run of the demo -------------------------------------------------------

// Opens the capture before the engine starts (so a missing encoder or an unwritable file ends
// the program before anything is drawn) and keeps it for the demo. `width` x `height` is the
// size the frames will have. False with a one-line reason.
bool PrepareCapture(const CommandLine& line, int width, int height, int sampleRate,
                    std::string* error);
// Whether PrepareCapture has opened a capture for this run.
bool CapturePrepared();
// Hands the prepared capture over (null when none was prepared).
std::unique_ptr<VideoCapture> TakePreparedCapture();
