#pragma once
// The image readers take paths, so each fuzz input is written to one scratch file per process
// (in memory-backed /dev/shm when there is one) and read back through the reader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/image.h"

namespace image_fuzz {

inline std::wstring WriteInput(const uint8_t* data, size_t size, const char* extension) {
  static const std::filesystem::path dir =
      std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                          : std::filesystem::temp_directory_path();
  const std::filesystem::path path =
      dir / ("plume_fuzz_" + std::to_string(getpid()) + extension);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path.wstring();
}

// What every decoded image must satisfy, whatever the input.
inline void CheckImage(const Image& image) {
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) __builtin_trap();
  if (image.pixels.empty() != (image.width == 0 || image.height == 0)) __builtin_trap();
}

}  // namespace image_fuzz
