#pragma once
// PNG files for tests and benchmarks, written with libpng itself: PngDesc describes a file
// chunk by chunk (bit depth, colour type, interlacing, palette, transparency, background,
// gamma, rows exactly as stored) for the readers' fixtures; WritePng of an engine image
// stores it as 8-bit RGBA so that a test's picture can be looked at.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"

namespace test_support {

struct PngDesc {
  uint32_t width = 1, height = 1;
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trnsAlpha;  // palette images: alpha per index
  bool hasTrnsColour = false;       // grey and RGB images: one transparent colour
  png_color_16 trnsColour{};
  bool hasBackground = false;
  png_color_16 background{};
  double gamma = 0;  // 0: no gamma chunk
  // Rows exactly as the file stores them (packed samples, 16-bit big-endian).
  std::vector<std::vector<uint8_t>> rows;
};

inline bool WritePng(const std::string& path, const PngDesc& d) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, d.width, d.height, d.bitDepth, d.colourType,
               d.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!d.palette.empty())
    png_set_PLTE(png, info, d.palette.data(), static_cast<int>(d.palette.size()));
  if (!d.trnsAlpha.empty())
    png_set_tRNS(png, info, d.trnsAlpha.data(), static_cast<int>(d.trnsAlpha.size()), nullptr);
  if (d.hasTrnsColour) {
    png_color_16 c = d.trnsColour;
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  if (d.hasBackground) {
    png_color_16 c = d.background;
    png_set_bKGD(png, info, &c);
  }
  if (d.gamma > 0) png_set_gAMA(png, info, d.gamma);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  std::vector<std::vector<uint8_t>> copy = d.rows;
  for (auto& r : copy) rows.push_back(r.data());
  if (d.interlaced) png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// An engine image (0xAARRGGBB words, rows top to bottom) as an 8-bit RGBA file.
inline bool WritePng(const std::string& path, const Image& image) {
  PngDesc d;
  d.width = image.width;
  d.height = image.height;
  d.colourType = PNG_COLOR_TYPE_RGBA;
  d.rows.assign(image.height, std::vector<uint8_t>(size_t(image.width) * 4));
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = d.rows[y].data();
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[size_t(y) * image.width + x];
      row[x * 4 + 0] = static_cast<uint8_t>(p >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(p);
      row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
  }
  return WritePng(path, d);
}

}  // namespace test_support
