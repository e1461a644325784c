#include "image/png_memory.h"

#include <png.h>

#include "image/image_file.h"

namespace {
// Deflate expands at most 1032-fold; four bytes a pixel and one filter byte a row at most.
constexpr uint64_t kPixelsPerPngByte = 1032;
}  // namespace

bool DecodePngBytes(const std::string& bytes, Image& image) {
  image = Image();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return false;
  if (!ImageFitsMemory(png.width, png.height) ||
      !CodedImageFitsFile(png.width, png.height, bytes.size(), kPixelsPerPngByte)) {
    png_image_free(&png);
    return false;
  }
  // The engine's pixel order in memory is blue, green, red, alpha.
  png.format = PNG_FORMAT_BGRA;
  Image out(png.width, png.height);
  if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  image = std::move(out);
  return true;
}

std::string EncodePngBytes(const Image& image) {
  if (image.IsEmpty()) return {};
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_BGRA;
  // The library's faster filters and compression level: these files are written while a run
  // waits for them (stills, the clipboard), and size matters less than time there.
  png.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into room for the worst case; asking for the exact size first would compress the
  // whole picture twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr))
    return {};
  bytes.resize(size);
  return bytes;
}
