#pragma once
// Writes an MP4 file of H.264 video (4:2:0, constant-quality rate control) and AAC audio,
// encoded in this process. Frames are handed over with the sound that belongs to them and are
// converted and encoded on a thread of the encoder's own, so that encoding overlaps the drawing
// of the next frames; the queue between the two is short, so a slow encoder holds the caller
// back instead of filling memory.
//
// Timestamps are exact: video frame n is stamped n / fps, audio sample m is stamped m / rate,
// both counted from zero in the stream's own time base, so picture and sound stay together for
// as long as the caller hands over exactly rate / fps samples per frame on average.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct VideoEncoderSettings {
  std::string path;          // the file to write (replaced if it exists)
  int width = 0;             // both even (4:2:0 halves them for the colour planes)
  int height = 0;
  int fps = 60;
  int sampleRate = 44100;    // stereo, 16-bit input
  // Constant rate factor of the H.264 encoder (lower is better; 18 shows no blocking on slow
  // gradients) and its speed preset. The encoder shares the machine with the renderer, so
  // its time is the capture's: "faster" takes about 40 % less of it than "medium" and gives
  // the same picture for the bits on this piece (within 0.1 dB, files within 10 %).
  int quality = 17;
  std::string preset = "faster";
  int audioBitRate = 192000;
};

// Where the encoder thread spent its time, in seconds.
struct VideoEncoderTimes {
  double convert = 0;   // BGRA to YUV 4:2:0
  double encode = 0;    // H.264 and AAC encoders, muxing and writing
  double blocked = 0;   // the caller waiting for room in the queue
  int64_t frames = 0;   // video frames written
  int64_t samples = 0;  // audio sample frames written
};

class VideoEncoder {
 public:
  // Whether this libavcodec has both encoders (libx264's H.264 and AAC); false with a reason.
  static bool CheckEncoders(std::string* error);

  // Checks that both encoders exist and that the file can be created, then writes the file's
  // header. On failure returns null and a one-line reason.
  static std::unique_ptr<VideoEncoder> Open(const VideoEncoderSettings& settings,
                                            std::string* error);
  // Finishes the file if Finish was not called.
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Queues one frame: width x height words 0xAARRGGBB (bytes B, G, R, A), rows top to bottom,
  // and the interleaved stereo samples that play while it is shown (any count, also none).
  // Waits while the queue is full. False once the encoder has failed (see Error()).
  bool PushFrame(std::vector<uint32_t> pixels, std::vector<int16_t> stereoSamples);
  // Queues sound without a picture (for example the tail after the last frame).
  bool PushAudio(std::vector<int16_t> stereoSamples);

  // Drains the queue, flushes both encoders and writes the file's index. The file is playable
  // afterwards even when fewer frames than planned were pushed. False with a reason on failure.
  bool Finish(std::string* error);

  std::string Error() const;
  VideoEncoderTimes Times() const;

  // The encoder's own description (codec names and settings), for logs and notes.
  std::string Describe() const;

  struct Impl;

 private:
  explicit VideoEncoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
