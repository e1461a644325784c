// Helpers for the asset tests: where the staged data lives and how to read a PNG with
// libpng on its own, independent of the engine's image readers.
#pragma once

#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace assets_test {

// The tests run inside the staged tree; when started by hand elsewhere, PLUME_RUN_DIR
// points at it.
inline std::string DataPath(const std::string& relative) {
  const char* run = std::getenv("PLUME_RUN_DIR");
  return (run ? std::string(run) + "/" : std::string()) + "data/" + relative;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // R, G, B, A per pixel, rows top to bottom
  bool Ok() const { return width > 0 && height > 0; }
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
  double Channel(int x, int y, int c) const { return At(x, y)[c] / 255.0; }
  double Luma(int x, int y) const {
    const uint8_t* p = At(x, y);
    return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
  }
};

inline Picture LoadPng(const std::string& path) {
  Picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    png_image_free(&image);
    return pic;
  }
  pic.width = int(image.width);
  pic.height = int(image.height);
  pic.rgba = std::move(buffer);
  return pic;
}

}  // namespace assets_test
