// The surface reader: block decoding, uncompressed surfaces and refused formats.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/dds_reader.h"
#include "image/image.h"

namespace image_test {
namespace {

using image_readers::DecodeDxt;
using image_readers::DxtFormat;

// The decoder leaves this value in a pixel it has no data for, so the tests use it to tell an
// untouched pixel from a decoded one.
const uint32_t kWhite = 0xFFFFFFFFu;

// A colour block: c0, c1 and one index for all 16 pixels.
Bytes ColourBlock(uint16_t c0, uint16_t c1, int index) {
  Bytes b;
  Put16(b, c0);
  Put16(b, c1);
  // Multiplying by 0x55 repeats a two-bit index four times in a byte, once per pixel of a row:
  // index 2 gives 0xAA, binary 10 10 10 10. The index must stay within 0..3, since 4 would no
  // longer fit its two bits.
  const uint8_t row = static_cast<uint8_t>(index * 0x55);
  for (int i = 0; i < 4; ++i) b.push_back(row);
  return b;
}

// The defaults describe exactly one 4 x 4 block. The image gets its size before decoding because
// DecodeDxt takes no dimensions of its own; it fills the image it is handed.
Image Decode(DxtFormat format, const Bytes& data, uint32_t w = 4, uint32_t h = 4) {
  Image img(w, h);
  DecodeDxt(data.data(), data.size(), format, img);
  return img;
}

// Channels widen by a plain shift, so five-bit 31 becomes 248 and six-bit 63 becomes 252, not 255.
// Thirds are rounded by adding 1 before the division: index 3 between red 248 and 0 gives (248 +
// 1) / 3 = 83, where plain truncation would give 82. The order of c0 and c1, compared as 16-bit
// numbers, selects the mode, so swapping red and blue changes what indices 2 and 3 mean.
TEST(DxtColour, FourColoursAndThreeColourMode) {
  struct Case {
    uint16_t c0, c1;
    int index;
    uint32_t expect;
  } cases[] = {
      {0xF800, 0x001F, 0, Argb(255, 248, 0, 0)},
      {0xF800, 0x001F, 1, Argb(255, 0, 0, 248)},
      {0xF800, 0x001F, 2, Argb(255, 165, 0, 83)},
      {0xF800, 0x001F, 3, Argb(255, 83, 0, 165)},
      {0x07E0, 0x07E0, 2, Argb(255, 0, 252, 0)},          // c0 == c1: three-colour mode
      {0x07E0, 0x07E0, 3, Argb(255, 0, 0, 0)},            // ... whose index 3 is black
      {0x001F, 0xF800, 2, Argb(255, 124, 0, 124)},        // c0 < c1: (248 + 0 + 1) / 2
      {0x001F, 0xF800, 3, Argb(255, 0, 0, 0)},            // opaque black, not transparent
      {0xFFFF, 0x0000, 2, Argb(255, 165, 168, 165)},      // 2 x (248, 252, 248) / 3
  };
  for (const Case& c : cases) {
    Image img = Decode(DxtFormat::Dxt1, ColourBlock(c.c0, c.c1, c.index));
    EXPECT_EQ(img.pixels, std::vector<uint32_t>(16, c.expect))
        << std::hex << c.c0 << " " << c.c1 << " index " << c.index;
  }
}

// The first pixel of a row sits in the lowest two bits of its byte: 0xE4 is 11 10 01 00, which
// reads as 0, 1, 2, 3 from the low end, and 0x1B is the reverse. A decoder that started from the
// high bits would mirror both rows.
TEST(DxtColour, IndicesGoRowByRowLowBitsFirst) {
  Bytes block;
  Put16(block, 0xF800);  // red
  Put16(block, 0x001F);  // blue
  // Row 0: indices 0,1,2,3; row 1: 3,2,1,0; rows 2, 3: all 1.
  for (uint8_t row : {0xE4, 0x1B, 0x55, 0x55}) block.push_back(row);
  Image img = Decode(DxtFormat::Dxt1, block);
  const uint32_t c[4] = {Argb(255, 248, 0, 0), Argb(255, 0, 0, 248), Argb(255, 165, 0, 83),
                         Argb(255, 83, 0, 165)};
  std::vector<uint32_t> expect = {c[0], c[1], c[2], c[3], c[3], c[2], c[1], c[0]};
  expect.resize(16, c[1]);
  EXPECT_EQ(img.pixels, expect);
}

// The eight alpha bytes come before the colour block, one 16-bit word per row with the first pixel
// in the low nibble. A nibble n widens to n * 17, so 15 reaches exactly 255 and 2 gives 34. The
// rows differ from each other, which exposes swapped rows as well as swapped nibbles.
TEST(DxtAlpha, Dxt3Nibbles) {
  Bytes block;
  Put16(block, 0xFFFF);
  Put16(block, 0x0000);
  Put16(block, 0xF210);  // pixels 0..3: 0, 1, 2, 15
  Put16(block, 0x8000);
  Append(block, ColourBlock(0x07E0, 0x0000, 0));
  Image img = Decode(DxtFormat::Dxt3, block);
  const uint32_t green = 0x0000FC00u;
  auto alpha = [&](int i) { return img.pixels[i] >> 24; };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(alpha(i), 255u);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(alpha(i), 0u);
  EXPECT_EQ(alpha(8), 0u);
  EXPECT_EQ(alpha(9), 17u);
  EXPECT_EQ(alpha(10), 34u);
  EXPECT_EQ(alpha(11), 255u);
  EXPECT_EQ(alpha(15), 8u * 17);
  // Colour must come through unchanged even where alpha is 0: the pixels are not premultiplied.
  for (uint32_t p : img.pixels) EXPECT_EQ(p & 0x00FFFFFFu, green);
}

// DXT5: two end points, 3-bit indices for the 16 pixels, low bits first.
Bytes Dxt5Block(uint8_t a0, uint8_t a1, const int (&idx)[16]) {
  Bytes b = {a0, a1};
  uint64_t bits = 0;
  // The widening cast comes before the shift because the last index lands at bit 45, beyond a
  // 32-bit int. Sixteen indices of three bits make 48 bits, the six bytes written next; an index
  // may straddle two of them, as pixel 5 does with bits 15 to 17.
  for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(idx[i]) << (3 * i);
  for (int i = 0; i < 6; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  // Black colour throughout, so any nonzero colour bit in a decoded pixel would have come from the
  // alpha half of the block.
  Append(b, ColourBlock(0x0000, 0x0000, 0));
  return b;
}

TEST(DxtAlpha, Dxt5EightAndSixValueModes) {
  // The first eight entries name each index once, so pixels 0..7 show the whole alpha table in
  // order. For end points 200 and 60, index 2 gives (6 * 200 + 60) / 7 = 180; with the end points
  // swapped it gives (4 * 60 + 200) / 5 = 88.
  const int ramp[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
  const int ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  struct Case {
    uint8_t a0, a1;
    const int (&idx)[16];
    std::vector<uint32_t> alphas;  // for pixels 0..7
  } cases[] = {
      {255, 0, ones, {0, 0, 0, 0, 0, 0, 0, 0}},
      // a0 > a1: (8 - i) * a0 + (i - 1) * a1, over 7
      {200, 60, ramp, {200, 60, 180, 160, 140, 120, 100, 80}},
      // a0 <= a1: (6 - i) * a0 + (i - 1) * a1 over 5, then 0 and 255
      {60, 200, ramp, {60, 200, 88, 116, 144, 172, 0, 255}},
      {10, 0, ramp, {10, 0, 8, 7, 5, 4, 2, 1}},  // rounding toward zero
  };
  for (const Case& c : cases) {
    Image img = Decode(DxtFormat::Dxt5, Dxt5Block(c.a0, c.a1, c.idx));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(img.pixels[i] >> 24, c.alphas[i]) << int(c.a0) << "/" << int(c.a1) << " px " << i;
      EXPECT_EQ(img.pixels[i] & 0x00FFFFFFu, 0u);
    }
  }
}

// 6 x 5 pixels need 2 x 2 blocks; the edge blocks are clipped. Each block has its own colour
// so misplaced blocks show.
TEST(DxtEdges, PartialBlocksAreClippedAndMissingBlocksStayWhite) {
  const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
  Bytes data;
  for (uint16_t c : colours) Append(data, ColourBlock(c, 0, 0));
  Image img = Decode(DxtFormat::Dxt1, data, 6, 5);
  const uint32_t expect[4] = {Argb(255, 248, 0, 0), Argb(255, 0, 252, 0), Argb(255, 0, 0, 248),
                              Argb(255, 248, 252, 0)};
  // Blocks are stored left to right, then top to bottom, two per row here. Pixel (5, 4) belongs to
  // block (4 / 4) * 2 + 5 / 4 = 3, the yellow one, of which only the top left 2 x 1 pixels lie
  // inside the image.
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 6; ++x)
      EXPECT_EQ(img.pixels[y * 6 + x], expect[(y / 4) * 2 + x / 4]) << x << "," << y;

  // Only one and a half blocks of data: the rest keeps the white fill.
  data.resize(12);
  // A DXT1 block takes 8 bytes, so 12 bytes cut the second block in half. That block must not be
  // decoded in part: pixel 4, its first, stays white, and so does the first pixel of row 4, which
  // opens the third block.
  Image part = Decode(DxtFormat::Dxt1, data, 6, 5);
  EXPECT_EQ(part.pixels[0], expect[0]);
  EXPECT_EQ(part.pixels[4], kWhite);
  EXPECT_EQ(part.pixels[4 * 6], kWhite);
}

using DdsReader = ImageFiles;

TEST_F(DdsReader, FormatsThroughTheFile) {
  Bytes pix32;
  Put32(pix32, 0x80112233u);
  Put32(pix32, 0x00445566u);
  Bytes block = ColourBlock(0xF800, 0x001F, 2);
  Bytes dxt5 = Dxt5Block(255, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});

  // The 32-bit pair differs only in its masks: with red in the low byte, 0x80112233 reads as red
  // 0x33 and blue 0x11, giving 0x80332211. The 24-bit rows are blue, green, red and come out
  // opaque.
  struct Case {
    const char* name;
    DdsDesc desc;
    Bytes data;
    std::vector<uint32_t> expect;  // empty: refused
  } cases[] = {
      {"argb.dds", {2, 1, 0, 32, 0x00FF0000u, 0x000000FFu}, pix32, {0x80112233u, 0x00445566u}},
      {"abgr.dds", {2, 1, 0, 32, 0x000000FFu, 0x00FF0000u}, pix32, {0x80332211u, 0x00665544u}},
      {"rgb24.dds", {2, 1, 0, 24}, {1, 2, 3, 4, 5, 6}, {0xFF030201u, 0xFF060504u}},
      {"short24.dds", {2, 1, 0, 24}, {1, 2, 3, 4}, {0xFF030201u, kWhite}},
      {"a2r10.dds", {2, 1, 0, 32, 0x3FF00000u, 0}, pix32, {}},
      {"cube32.dds", {2, 1, 0, 32, 0, 0, 0x200}, pix32, {}},
      {"cube24.dds", {2, 1, 0, 24, 0, 0, 0x200}, {1, 2, 3, 4, 5, 6}, {}},
      {"r5g6b5.dds", {2, 1, 0, 16}, {1, 2, 3, 4}, {}},
      {"ati2.dds", {4, 4, Code("ATI2")}, Bytes(16, 0), {}},
      {"ati1.dds", {4, 4, Code("ATI1")}, Bytes(16, 0), {}},
      {"float.dds", {4, 4, 113}, Bytes(128, 0), {}},
      {"half.dds", {4, 4, 36}, Bytes(128, 0), {}},
      {"dxt1.dds", {4, 4, Code("DXT1")}, block, std::vector<uint32_t>(16, Argb(255, 165, 0, 83))},
      {"dxt5.dds", {4, 4, Code("DXT5")}, dxt5, std::vector<uint32_t>(16, 0)},
      {"empty.dds", {0, 4, Code("DXT1")}, block, {}},
      // A header promising 65535 x 65535 pixels from a file of 160 bytes.
      {"huge.dds", {65535, 65535, Code("DXT1")}, Bytes(32, 0), {}},
      {"huge32.dds", {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 32}, Bytes(32, 0), {}},
  };
  for (const Case& c : cases) {
    Image img(Write(c.name, MakeDds(c.desc, c.data)));
    // A refused file must leave no pixels at all, whereas short data in an accepted one leaves
    // white pixels, as short24.dds shows with its incomplete second pixel.
    EXPECT_EQ(img.pixels, c.expect) << c.name;
    if (!c.expect.empty()) {
      EXPECT_EQ(img.width, c.desc.width) << c.name;
      EXPECT_EQ(img.height, c.desc.height) << c.name;
    }
  }
}

}  // namespace
}  // namespace image_test
