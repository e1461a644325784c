// Truevision files, 24 and 32 bits, taken as uncompressed pixel data in either row order.
#include <algorithm>
#include <vector>

#include "common/binary_reader.h"
#include "image/image_file.h"
#include "image/readers.h"

namespace image_readers {

// The image is created only after the header checks, so a short header, 8 or 16 bits or a size
// PlainImageFitsFile rejects leaves it empty, while a pixel block cut short costs just the missing
// pixels.
void LoadTga(const std::wstring& path, Image& image) {
  BinaryReader reader;
  if (!reader.Open(path)) return;
  uint8_t h[18];
  reader.Read(h, sizeof h);
  if (reader.GetReadCount() != sizeof h) return;
  const uint32_t idLength = h[0];
  const uint32_t width = ReadLe16(h + 12);
  const uint32_t height = ReadLe16(h + 14);
  const uint32_t bits = h[16];
  const bool topDown = (h[17] & 0x20) != 0;
  if (bits == 8 || bits == 16) return;
  if (!PlainImageFitsFile(width, height, reader.GetSize())) return;

  const uint64_t dataStart = sizeof h + idLength;
  const size_t bytesPerPixel = bits / 8;
  const bool decodable = bits == 24 || bits == 32;
  // The block is read in one piece, but never larger than what the file still holds.
  std::vector<uint8_t> data;
  if (decodable) {
    const uint64_t want = static_cast<uint64_t>(width) * height * bytesPerPixel;
    // A file that ends before dataStart gives 0 here; a plain unsigned subtraction would wrap to a
    // huge count.
    const uint64_t left = reader.GetSize() > dataStart ? reader.GetSize() - dataStart : 0;
    data.resize(static_cast<size_t>(std::min(want, left)));
    reader.Seek(dataStart);
    reader.Read(data.data(), data.size());
    data.resize(reader.GetReadCount());
  }

  image = Image(width, height);
  if (!decodable || image.IsEmpty()) return;
  const size_t complete = data.size() / bytesPerPixel;  // pixels whose bytes all arrived
  const uint8_t* src = data.data();
  for (size_t i = 0; i < complete; ++i, src += bytesPerPixel) {
    // With width 4, height 3 and bottom-up rows, i = 1 gives r = 0, x = 1 and y = 2, the bottom
    // row.
    const size_t r = i / width, x = i % width;
    const size_t y = topDown ? r : height - 1 - r;
    // Bytes lie as B, G, R, so 0x10 0x20 0x30 becomes 0xFF302010, opaque.
    image.pixels[y * width + x] =
        bits == 24 ? 0xFF000000u | src[0] | (src[1] << 8) | (src[2] << 16) : ReadLe32(src);
  }
}

// The dimensions end at byte 16, so depth and pixel data play no part in the answer.
ImageSize GetTgaSize(const std::wstring& path) {
  BinaryReader reader;
  if (!reader.Open(path)) return {};
  uint8_t h[16];
  reader.Read(h, sizeof h);
  if (reader.GetReadCount() != sizeof h) return {};
  return {ReadLe16(h + 12), ReadLe16(h + 14)};
}

}  // namespace image_readers
