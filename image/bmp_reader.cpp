// Uncompressed Windows bitmaps: 8-bit with a 256-entry palette, 24 and 32 bits, either row
// order. Rows are read one at a time; a file that ends early leaves the rest white.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/binary_reader.h"
#include "image/image_file.h"
#include "image/readers.h"

namespace image_readers {
namespace {

constexpr size_t kHeaderSize = 54;
constexpr int64_t kMaxSide = 8192;

struct BmpHeader {
  int64_t width = 0;
  int64_t height = 0;  // signed: negative means top-down
  uint16_t bitsPerPixel = 0;
  uint32_t compression = 0;
};

// Reads and checks the header; false when the file is not a bitmap this reader accepts.
bool ReadHeader(BinaryReader& reader, BmpHeader& out) {
  uint8_t h[kHeaderSize];
  reader.Read(h, sizeof h);
  if (reader.GetReadCount() != sizeof h) return false;
  if (h[0] != 'B' || h[1] != 'M' || ReadLe32(h + 14) != 40) return false;
  out.width = static_cast<int32_t>(ReadLe32(h + 18));
  out.height = static_cast<int32_t>(ReadLe32(h + 22));
  out.bitsPerPixel = ReadLe16(h + 28);
  out.compression = ReadLe32(h + 30);
  const int64_t absHeight = std::llabs(out.height);
  return out.width >= 1 && out.width <= kMaxSide && absHeight >= 1 && absHeight <= kMaxSide;
}

}  // namespace

void LoadBmp(const std::wstring& path, Image& image) {
  BinaryReader reader;
  if (!reader.Open(path)) return;
  BmpHeader hd;
  if (!ReadHeader(reader, hd)) return;
  const uint32_t width = static_cast<uint32_t>(hd.width);
  const uint32_t height = static_cast<uint32_t>(std::llabs(hd.height));
  if (!PlainImageFitsFile(width, height, reader.GetSize())) return;
  image = Image(width, height);

  uint32_t palette[256] = {};
  size_t bytesPerPixel = 0;
  switch (hd.bitsPerPixel) {
    case 8: {
      if (hd.compression != 0) return;
      uint8_t raw[1024] = {};
      reader.Read(raw, sizeof raw);
      for (int i = 0; i < 256; ++i)
        palette[i] = ReadLe32(raw + 4 * i) | 0xFF000000u;
      bytesPerPixel = 1;
      break;
    }
    case 24: bytesPerPixel = 3; break;
    case 32: bytesPerPixel = 4; break;
    default: return;  // white image of the file's size
  }

  const size_t rowBytes = (width * bytesPerPixel + 3) & ~size_t{3};
  std::vector<uint8_t> row(rowBytes);
  const bool bottomUp = hd.height > 0;
  for (uint32_t r = 0; r < height; ++r) {
    reader.Read(row.data(), rowBytes);
    const size_t got = reader.GetReadCount();
    // Only pixels whose bytes all arrived are decoded.
    const uint32_t complete = static_cast<uint32_t>(std::min<size_t>(got / bytesPerPixel, width));
    uint32_t* dst = image.pixels.data() + static_cast<size_t>(bottomUp ? height - 1 - r : r) * width;
    const uint8_t* src = row.data();
    for (uint32_t x = 0; x < complete; ++x) {
      switch (bytesPerPixel) {
        case 1: dst[x] = palette[src[x]]; break;
        case 3:
          dst[x] = 0xFF000000u | src[3 * x] | (src[3 * x + 1] << 8) | (src[3 * x + 2] << 16);
          break;
        default: dst[x] = ReadLe32(src + 4 * x); break;
      }
    }
    if (got < rowBytes) break;
  }
}

ImageSize GetBmpSize(const std::wstring& path) {
  BinaryReader reader;
  if (!reader.Open(path)) return {};
  uint8_t h[26];
  reader.Read(h, sizeof h);
  if (reader.GetReadCount() != sizeof h) return {};
  const int32_t width = static_cast<int32_t>(ReadLe32(h + 18));
  const int64_t height = static_cast<int32_t>(ReadLe32(h + 22));
  // A negative width describes no picture; reporting it as a 4-billion-pixel width would
  // only mislead the caller.
  if (width < 0) return {};
  return {static_cast<uint32_t>(width), static_cast<uint32_t>(std::llabs(height))};
}

}  // namespace image_readers
