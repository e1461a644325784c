#pragma once
// Reads a video file back: what its streams are, every decoded picture (as a hash, its mean
// brightness and, for the frames asked for, its pixels) and every decoded sound sample. Used to
// check captures: frame counts, sound length, timestamps, sync and repeatability.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform {

struct DecodedPicture {
  int64_t index = 0;       // in decoding order of presentation
  double time = 0;         // presentation time in seconds
  uint64_t hash = 0;       // of the decoded planes (FNV-1a, 64 bit)
  double meanLuma = 0;     // mean of the Y plane, 0..255 (limited range: 16 black, 235 white)
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, only for the frames asked for
};

struct MediaFile {
  std::string container;     // short name of the format ("mov,mp4,m4a,3gp,3g2,mj2")
  double duration = 0;       // of the container, seconds
  std::string videoCodec;    // "h264"
  std::string pixelFormat;   // "yuv420p"
  int width = 0, height = 0;
  int fpsNum = 0, fpsDen = 1;
  std::string audioCodec;    // "aac"
  int sampleRate = 0;
  int channels = 0;
  int64_t audioFrames = 0;   // sample frames the stream declares (0 when it does not say)
  double audioStart = 0;     // presentation time of the first sample heard, seconds
  std::vector<DecodedPicture> pictures;
  std::vector<int16_t> samples;  // interleaved; priming and end padding removed as the file says
};

// Decodes the whole file. `keepPixels` names the picture indices whose pixels are kept.
// False with a one-line reason when the file cannot be read.
bool ReadMediaFile(const std::string& path, MediaFile* out, std::string* error,
                   const std::set<int64_t>& keepPixels = {});

}  // namespace platform
