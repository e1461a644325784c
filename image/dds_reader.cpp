// DirectDraw surfaces: the top-level surface of DXT1/3/5 block data decoded in software, or
// uncompressed 24- and 32-bit data. Mipmaps, further faces and slices are ignored.
#include "image/dds_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/binary_reader.h"
#include "image/image_file.h"
#include "image/readers.h"

namespace image_readers {
namespace {

// Turns a DirectDraw surface file into 0xAARRGGBB pixels, or reports its size from the header
// alone. LoadDds reads the fixed header, chooses a path by format code or else by bit count, and
// checks the claimed size against the file before allocating. Block data goes through DecodeDxt,
// which hands each 4 x 4 block to an alpha decoder, where the format has one, and then to the
// colour decoder. The image starts opaque white, so pixels the file does not reach stay white.
constexpr size_t kHeaderSize = 128;
constexpr uint32_t kCapsCubeMap = 0x200;

// The casts through uint8_t keep a negative char from spreading its sign bits. The first letter
// lands in the lowest byte, matching ReadLe32: DXT1 gives 0x31545844.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// Formats this reader does not decode even though they carry a code: two-channel and
// one-channel block formats and the floating-point surfaces.
bool IsRefusedCode(uint32_t code) {
  return code == FourCc('A', 'T', 'I', '1') || code == FourCc('A', 'T', 'I', '2') ||
         code == 34 || code == 36 || (code >= 111 && code <= 116);
}

struct Rgb {
  uint32_t r, g, b;
};

// Scales each channel without refilling its low bits, so red and blue top out at 248 and green at
// 252.
Rgb Expand565(uint16_t c) {
  return {static_cast<uint32_t>(c >> 11) * 8, static_cast<uint32_t>((c >> 5) & 0x3F) * 4,
          static_cast<uint32_t>(c & 0x1F) * 8};
}

// Writes the colour part of a block into the 4 x 4 pixels at `px` (clipped to w x h), keeping
// each pixel's alpha byte.
void DecodeColourBlock(const uint8_t* b, uint32_t* px, size_t pitch, uint32_t w, uint32_t h) {
  const uint16_t c0 = ReadLe16(b), c1 = ReadLe16(b + 2);
  Rgb c[4];
  c[0] = Expand565(c0);
  c[1] = Expand565(c1);
  // The order of the two stored colours selects the palette. With c0 = 0x001F and c1 = 0 the blues
  // are 248, 0, 165 and 83; swapped, they are 0, 248, 124 and 0.
  if (c0 > c1) {
    c[2] = {(2 * c[0].r + c[1].r + 1) / 3, (2 * c[0].g + c[1].g + 1) / 3,
            (2 * c[0].b + c[1].b + 1) / 3};
    c[3] = {(c[0].r + 2 * c[1].r + 1) / 3, (c[0].g + 2 * c[1].g + 1) / 3,
            (c[0].b + 2 * c[1].b + 1) / 3};
  } else {
    c[2] = {(c[0].r + c[1].r + 1) / 2, (c[0].g + c[1].g + 1) / 2, (c[0].b + c[1].b + 1) / 2};
    c[3] = {0, 0, 0};
  }
  uint32_t packed[4];
  for (int i = 0; i < 4; ++i) packed[i] = (c[i].r << 16) | (c[i].g << 8) | c[i].b;
  for (uint32_t y = 0; y < h; ++y) {
    // One byte per row, leftmost pixel in the lowest two bits: 0xE4 picks colours 0, 1, 2, 3.
    const uint8_t indices = b[4 + y];
    uint32_t* row = px + y * pitch;
    for (uint32_t x = 0; x < w; ++x)
      row[x] = (row[x] & 0xFF000000u) | packed[(indices >> (2 * x)) & 3];
  }
}

void SetAlpha(uint32_t& p, uint32_t a) { p = (p & 0x00FFFFFFu) | (a << 24); }

// Each row is its own 16-bit word with four bits per pixel, so clipping just ends the loops early.
// Times 17 spreads 0..15 over 0..255: 8 becomes 136.
void DecodeDxt3Alpha(const uint8_t* b, uint32_t* px, size_t pitch, uint32_t w, uint32_t h) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint16_t v = ReadLe16(b + 2 * y);
    for (uint32_t x = 0; x < w; ++x) SetAlpha(px[y * pitch + x], ((v >> (4 * x)) & 0xF) * 17);
  }
}

void DecodeDxt5Alpha(const uint8_t* b, uint32_t* px, size_t pitch, uint32_t w, uint32_t h) {
  const uint32_t a0 = b[0], a1 = b[1];
  uint32_t a[8] = {a0, a1};
  if (a0 > a1) {
    // Six steps between the ends, rounded down: 70 and 0 give 60, 50, 40, 30, 20, 10.
    for (uint32_t i = 2; i < 8; ++i) a[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
  } else {
    // Four steps, leaving two entries for exact 0 and 255: ends 0 and 100 give 20, 40, 60, 80.
    for (uint32_t i = 2; i < 6; ++i) a[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
    a[6] = 0;
    a[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
  // The 3-bit indices run on across rows, so the loops visit all 16 pixels and shift even for
  // clipped ones; otherwise later pixels would read the wrong index.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x, bits >>= 3)
      if (y < h && x < w) SetAlpha(px[y * pitch + x], a[bits & 7]);
}

}  // namespace

size_t DxtBlockBytes(DxtFormat format) { return format == DxtFormat::Dxt1 ? 8 : 16; }

void DecodeDxt(const uint8_t* data, size_t size, DxtFormat format, Image& image) {
  const size_t blockBytes = DxtBlockBytes(format);
  const size_t blocksX = (static_cast<size_t>(image.width) + 3) / 4;
  const size_t blocksY = (static_cast<size_t>(image.height) + 3) / 4;
  const size_t available = size / blockBytes;
  const size_t pitch = image.width;
  for (size_t by = 0; by < blocksY; ++by) {
    for (size_t bx = 0; bx < blocksX; ++bx) {
      const size_t index = by * blocksX + bx;
      // Blocks are stored in order, so once one is missing the rest are too.
      if (index >= available) return;
      const uint8_t* block = data + index * blockBytes;
      uint32_t* px = image.pixels.data() + by * 4 * pitch + bx * 4;
      // An image 5 pixels wide has two blocks per row, the second with w = 1.
      const uint32_t w = static_cast<uint32_t>(std::min<size_t>(4, image.width - bx * 4));
      const uint32_t h = static_cast<uint32_t>(std::min<size_t>(4, image.height - by * 4));
      // Alpha first, then colour: both write the same pixels.
      if (format == DxtFormat::Dxt3) DecodeDxt3Alpha(block, px, pitch, w, h);
      if (format == DxtFormat::Dxt5) DecodeDxt5Alpha(block, px, pitch, w, h);
      // DXT1 has no alpha part, so its pixels keep the alpha they had: 255 from the fill in
      // LoadDds.
      DecodeColourBlock(format == DxtFormat::Dxt1 ? block : block + 8, px, pitch, w, h);
    }
  }
}

void LoadDds(const std::wstring& path, Image& image) {
  BinaryReader reader;
  if (!reader.Open(path)) return;
  uint8_t h[kHeaderSize];
  reader.Read(h, sizeof h);
  if (reader.GetReadCount() != sizeof h) return;
  const uint32_t height = ReadLe32(h + 12);
  const uint32_t width = ReadLe32(h + 16);
  const uint32_t code = ReadLe32(h + 84);
  const uint32_t bitCount = ReadLe32(h + 88);
  const uint32_t redMask = ReadLe32(h + 92);
  const uint32_t blueMask = ReadLe32(h + 100);
  const bool cubeMap = (ReadLe32(h + 112) & kCapsCubeMap) != 0;
  const uint64_t fileSize = reader.GetSize();
  const uint64_t dataBytes = fileSize > kHeaderSize ? fileSize - kHeaderSize : 0;

  // Reads up to `want` bytes of surface data, never more than the file still holds.
  auto readData = [&](uint64_t want) {
    std::vector<uint8_t> data(static_cast<size_t>(std::min(want, dataBytes)));
    reader.Read(data.data(), data.size());
    data.resize(reader.GetReadCount());
    return data;
  };

  // Must precede the bit count checks, since a code unknown to the chain below falls through to
  // the uncompressed paths.
  if (IsRefusedCode(code)) return;
  DxtFormat format;
  bool blocks = true;
  if (code == FourCc('D', 'X', 'T', '1')) format = DxtFormat::Dxt1;
  else if (code == FourCc('D', 'X', 'T', '3')) format = DxtFormat::Dxt3;
  else if (code == FourCc('D', 'X', 'T', '5')) format = DxtFormat::Dxt5;
  else blocks = false;

  if (blocks) {
    if (!PlainImageFitsFile(width, height, fileSize)) return;
    image = Image(width, height);
    if (image.IsEmpty()) return;
    // Files of sizes that are not multiples of 4 store the partial edge blocks whole.
    const uint64_t blockCount =
        ((static_cast<uint64_t>(width) + 3) / 4) * ((static_cast<uint64_t>(height) + 3) / 4);
    std::vector<uint8_t> data = readData(blockCount * DxtBlockBytes(format));
    DecodeDxt(data.data(), data.size(), format, image);
    return;
  }

  // Comes after the block path, so DXT cube maps still yield their first surface while
  // uncompressed ones are refused.
  if (cubeMap) return;
  if (bitCount == 24) {
    if (!PlainImageFitsFile(width, height, fileSize)) return;
    image = Image(width, height);
    if (image.IsEmpty()) return;
    std::vector<uint8_t> data = readData(static_cast<uint64_t>(width) * height * 3);
    // Rounds down, dropping a trailing partial pixel: 100 bytes fill 33 pixels.
    const size_t complete = data.size() / 3;
    for (size_t i = 0; i < complete; ++i) {
      const uint8_t* s = data.data() + 3 * i;
      image.pixels[i] = 0xFF000000u | s[0] | (s[1] << 8) | (s[2] << 16);
    }
  } else if (bitCount == 32) {
    if (redMask == 0x3FF00000u) return;  // 10:10:10:2 layout, not decoded
    if (!PlainImageFitsFile(width, height, fileSize)) return;
    image = Image(width, height);
    if (image.IsEmpty()) return;
    std::vector<uint8_t> data = readData(static_cast<uint64_t>(width) * height * 4);
    const size_t complete = data.size() / 4;
    const bool swapRedBlue = blueMask == 0x00FF0000u;
    for (size_t i = 0; i < complete; ++i) {
      uint32_t p = ReadLe32(data.data() + 4 * i);
      // Exchanges the lowest and third bytes, leaving green and alpha: 0x80112233 becomes
      // 0x80332211.
      if (swapRedBlue) p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      image.pixels[i] = p;
    }
  }
  // Every other bit count is refused.
}

// Twenty bytes just reach the end of the width field. The format is not looked at, so a surface
// LoadDds refuses still reports its size.
ImageSize GetDdsSize(const std::wstring& path) {
  BinaryReader reader;
  if (!reader.Open(path)) return {};
  uint8_t h[20];
  reader.Read(h, sizeof h);
  if (reader.GetReadCount() != sizeof h) return {};
  return {ReadLe32(h + 16), ReadLe32(h + 12)};
}

}  // namespace image_readers
