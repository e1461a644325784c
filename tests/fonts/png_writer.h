/*
 * Converts an image row by row from packed 32-bit pixels to RGBA bytes for libpng, returning true
 * only if png_write_end is reached.
 */
#pragma once
// Writes an engine image as an RGBA PNG so that a test's picture can be looked at.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"

inline bool WritePng(const std::string& path, const Image& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  // On an error libpng jumps back here with a nonzero setjmp result, so the body is skipped, ok
  // stays false and the cleanup still runs.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(image.width * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        const uint32_t p = image.pixels[y * image.width + x];
        // Alpha sits in the top byte, so 0xFF102030 is stored as 10 20 30 FF, whatever the
        // machine's byte order.
        row[x * 4 + 0] = static_cast<uint8_t>(p >> 16);
        row[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
        row[x * 4 + 2] = static_cast<uint8_t>(p);
        row[x * 4 + 3] = static_cast<uint8_t>(p >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  // A null png or info is accepted here.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return ok;
}
