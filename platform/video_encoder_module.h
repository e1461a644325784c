#pragma once
// The encoder's side of VideoEncoder, in a module of its own: the encoding libraries bring
// about seventy more shared libraries that only a capture needs, so the module
// (video_encoder_module.cpp, built as libplume_encoder.so beside the program) is loaded the
// first time a capture asks for an encoder, and a run that does not capture never links them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_encoder.h"

namespace platform {

// One open file being encoded; VideoEncoder's calls, less the checks it makes itself.
class VideoEncoderBackend {
 public:
  // Closes the file without finishing it (VideoEncoder finishes it first).
  virtual ~VideoEncoderBackend() = default;
  virtual bool PushItem(bool hasPicture, std::vector<uint32_t> pixels,
                        std::vector<int16_t> samples) = 0;
  virtual bool Finish(std::string* error) = 0;
  virtual std::string Error() const = 0;
  virtual VideoEncoderTimes Times() const = 0;
};

// What the module offers: VideoEncoder::CheckEncoders and VideoEncoder::Open.
struct VideoEncoderModule {
  bool (*checkEncoders)(std::string* error);
  VideoEncoderBackend* (*open)(const VideoEncoderSettings& settings, std::string* error);
};

inline constexpr const char* kVideoEncoderModuleFile = "libplume_encoder.so";
inline constexpr const char* kVideoEncoderModuleEntry = "PlumeVideoEncoderModule";
using VideoEncoderModuleFunction = const VideoEncoderModule* (*)();

}  // namespace platform
