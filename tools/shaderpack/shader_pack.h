#pragma once
// The packed shader file: "PLSH", stage (1 vertex, 2 pixel), format version 1, source length,
// then the GLSL source. The packer writes it; the device reads exactly this and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>

namespace shaderpack {

constexpr uint32_t kStageVertex = 1;
constexpr uint32_t kStagePixel = 2;
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderSize = 16;

// The source must open with "#version N core" where N is 330 or later; the device compiles
// for a core profile and a missing or older version line would only fail on the device.
inline bool HasCoreVersionLine(const std::string& source, std::string* error) {
  const std::string prefix = "#version ";
  if (source.compare(0, prefix.size(), prefix) != 0) {
    if (error) *error = "source does not begin with #version";
    return false;
  }
  size_t end = source.find('\n');
  std::string line = source.substr(prefix.size(), end == std::string::npos ? std::string::npos
                                                                           : end - prefix.size());
  if (!line.empty() && line.back() == '\r') line.pop_back();
  char* rest = nullptr;
  long version = std::strtol(line.c_str(), &rest, 10);
  if (rest == line.c_str() || version < 330) {
    if (error) *error = "version must be 330 or later";
    return false;
  }
  std::string profile(rest);
  while (!profile.empty() && profile.front() == ' ') profile.erase(profile.begin());
  while (!profile.empty() && profile.back() == ' ') profile.pop_back();
  if (profile != "core") {
    if (error) *error = "version line must name the core profile";
    return false;
  }
  return true;
}

inline void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Returns the packed bytes, or an empty string (with a reason) when the source is unfit.
inline std::string Pack(uint32_t stage, const std::string& source, std::string* error) {
  if (stage != kStageVertex && stage != kStagePixel) {
    if (error) *error = "stage must be 1 (vertex) or 2 (pixel)";
    return {};
  }
  if (!HasCoreVersionLine(source, error)) return {};
  if (source.size() > 0xFFFFFFFFu) {
    if (error) *error = "source too large";
    return {};
  }
  std::string out = "PLSH";
  PutU32(out, stage);
  PutU32(out, kFormatVersion);
  PutU32(out, static_cast<uint32_t>(source.size()));
  out += source;
  return out;
}

}  // namespace shaderpack
