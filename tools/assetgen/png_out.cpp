/*
 * Encodes canvases as PNG data in memory and derives normal maps from height fields. PngFile
 * converts a canvas to 8-bit RGBA once, keeps that image as the preview and encodes the same
 * pixels. The encoder has libpng append its output to a vector, so nothing here writes to disk.
 */
#include <png.h>

#include <stdexcept>

#include "assets.h"

namespace assetgen {

namespace {
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// With a null flush callback libpng would use its default, which treats the io pointer as a FILE*.
void NoFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> EncodePng(const Rgba8& image) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) throw std::runtime_error("png_create_write_struct failed");
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in a later call frees the structs
  // and becomes an exception.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &out, WriteToVector, NoFlush);
  // A fixed compression setting and no time chunk keep the bytes identical from run to run.
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&image.bytes[size_t(y) * image.width * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

OutputFile PngFile(const std::string& path, const Canvas& canvas) {
  OutputFile f;
  f.path = path;
  f.preview = std::make_shared<Rgba8>(ToRgba8(canvas));
  f.bytes = EncodePng(*f.preview);
  return f;
}

Canvas NormalMap(const std::vector<float>& height, int w, int h, double spacing, bool wrap) {
  Canvas out(w, h);
  auto at = [&](int x, int y) {
    if (wrap) {
      // % keeps the sign in C++, so w is added back: with w = 512, x = -1 becomes 511.
      x = (x % w + w) % w;
      y = (y % h + h) % h;
    } else {
      x = std::clamp(x, 0, w - 1);
      y = std::clamp(y, 0, h - 1);
    }
    return double(height[size_t(y) * w + x]);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dhdx = (at(x + 1, y) - at(x - 1, y)) / (2 * spacing);
      // Rows grow toward -z, so the slope along +z is minus the slope along the rows.
      double dhdz = -(at(x, y + 1) - at(x, y - 1)) / (2 * spacing);
      double nx = -dhdx, ny = 1, nz = -dhdz;
      double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      // Maps each component from -1..1 to 0..1; flat ground gives (0.5, 1, 0.5), so green is up.
      out.At(x, y) = {float((nx / len + 1) / 2), float((ny / len + 1) / 2), float((nz / len + 1) / 2), 1};
    }
  return out;
}

}  // namespace assetgen
