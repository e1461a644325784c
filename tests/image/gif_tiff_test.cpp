// GIF (first image, transparency as alpha) and little-endian TIFF (straight alpha).
#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/image.h"
#include "writers.h"

namespace image_test {
namespace {

using GifReader = ImageFiles;
using TiffReader = ImageFiles;

// Here this is an ordinary decoded value, the opaque pixel that grey 255 turns into.
const uint32_t kWhite = 0xFFFFFFFFu;

// Entry i here and word i of kColourWords are the same colour, so an expected pixel can be looked
// up by its palette index. Keep both in step, and keep the count at four: a GIF colour table holds
// a power of two entries.
const std::vector<GifColorType> kColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
const uint32_t kColourWords[4] = {Argb(255, 0, 0, 0), Argb(255, 255, 0, 0), Argb(255, 0, 255, 0),
                                  Argb(255, 0, 0, 255)};

TEST_F(GifReader, FirstImageWithTransparencyAndPlacement) {
  GifDesc plain;
  plain.width = plain.screenWidth = 3;
  plain.height = plain.screenHeight = 1;
  plain.colours = kColours;
  plain.indices = {1, 2, 3};

  // The transparent pixel loses only its alpha: green comes back as 0x0000FF00, not as 0, so its
  // palette colour is still expected underneath.
  GifDesc keyed = plain;  // index 2 is the transparent colour
  keyed.transparent = 2;

  // The result takes the size of the screen, not of the image placed on it. Pixel (1, 1) is word 1
  // * 3 + 1 = 4, so the four words before it stay 0, which is transparent black and not palette
  // entry 0 (opaque black).
  GifDesc placed;  // a 2 x 1 image at (1, 1) on a 3 x 2 screen; the rest shows nothing
  placed.screenWidth = 3;
  placed.screenHeight = 2;
  placed.left = 1;
  placed.top = 1;
  placed.width = 2;
  placed.height = 1;
  placed.colours = kColours;
  placed.indices = {3, 1};

  GifDesc interlaced;  // 1 x 10 column of colours, rows written in pass order
  interlaced.width = interlaced.screenWidth = 1;
  interlaced.height = interlaced.screenHeight = 10;
  interlaced.interlaced = true;
  interlaced.colours = kColours;
  std::vector<uint32_t> interlacedExpect;
  // Indices and expected words both run from top to bottom. Interlaced storage holds rows 0, 8, 4,
  // 2, 6 and then the odd ones, so a reader that took the stored order as it is would put row 8
  // (black) where row 1 (red) belongs.
  for (int y = 0; y < 10; ++y) {
    interlaced.indices.push_back(static_cast<uint8_t>(y % 4));
    interlacedExpect.push_back(kColourWords[y % 4]);
  }

  struct Case {
    const char* name;
    GifDesc desc;
    uint32_t width, height;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"plain.gif", plain, 3, 1, {kColourWords[1], kColourWords[2], kColourWords[3]}},
      {"keyed.gif", keyed, 3, 1, {kColourWords[1], kColourWords[2] & 0x00FFFFFFu, kColourWords[3]}},
      {"placed.gif", placed, 3, 2, {0, 0, 0, 0, kColourWords[3], kColourWords[1]}},
      {"interlaced.gif", interlaced, 1, 10, interlacedExpect},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteGif(NarrowPath(c.name), c.desc)) << c.name;
    Image img(Path(c.name));
    EXPECT_EQ(img.width, c.width) << c.name;
    EXPECT_EQ(img.height, c.height) << c.name;
    EXPECT_EQ(img.pixels, c.expect) << c.name;
  }
}

TEST_F(GifReader, BrokenFilesGiveTheEmptyImage) {
  GifDesc d;
  d.width = d.screenWidth = 32;
  d.height = d.screenHeight = 32;
  d.colours = kColours;
  for (int i = 0; i < 32 * 32; ++i) d.indices.push_back(static_cast<uint8_t>((i * 7 / 3) % 4));
  ASSERT_TRUE(WriteGif(NarrowPath("good.gif"), d));
  const Bytes good = ReadBack("good.gif");
  // The undamaged file has to decode first; otherwise the refusals below could come from the
  // writer and not from the damage.
  ASSERT_EQ(Image(Path("good.gif")).pixels.size(), 32u * 32);

  // The header and screen descriptor take 6 + 7 = 13 bytes and the four colours 4 * 3 = 12.
  // Changing the number of colours moves this cut.
  Bytes noImage(good.begin(), good.begin() + 13 + 12);  // header, screen, colour table
  noImage.push_back(0x3B);                              // trailer
  Bytes hugeScreen = good;                              // 65535 x 65535 logical screen
  // Bytes 6 to 9 hold the screen width and height, 16 bits each, low byte first.
  for (int i : {6, 7, 8, 9}) hugeScreen[i] = 0xFF;

  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"truncated.gif", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"no_image.gif", noImage},
      {"huge_screen.gif", hugeScreen},
      {"magic_only.gif", {'G', 'I', 'F'}},
  };
  for (const Case& c : cases) {
    std::wstring path = Write(c.name, c.bytes);
    EXPECT_TRUE(Image(path).IsEmpty()) << c.name;
    // The truncated file still has its whole header, so this test does not fix what the size query
    // returns for it. For the others even the size must be refused.
    if (std::string(c.name) != "truncated.gif") {
      EXPECT_EQ(Image::GetFileSize(path).width, 0u) << c.name;
    }
  }
}

TEST_F(TiffReader, LayoutsWithStraightAlpha) {
  TiffDesc grey;
  grey.width = 3;
  grey.height = 1;
  grey.samples = 1;
  grey.data = {0, 100, 255};

  TiffDesc rgb;
  rgb.width = 2;
  rgb.height = 2;
  rgb.samples = 3;
  rgb.compression = COMPRESSION_LZW;
  rgb.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  // A fully transparent pixel loses its colour: multiplied by alpha 0, the stored 40, 50, 60
  // become 0 and no division can bring them back, hence the expected word 0.
  TiffDesc rgba;  // unassociated alpha, fully opaque and fully transparent pixels exact
  rgba.width = 2;
  rgba.height = 1;
  rgba.data = {10, 20, 30, 255, 40, 50, 60, 0};

  // Copied after rgb is filled in, so the two files differ only in compression and must decode to
  // the same pixels.
  TiffDesc deflate = rgb;
  deflate.compression = COMPRESSION_ADOBE_DEFLATE;

  struct Case {
    const char* name;
    TiffDesc desc;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"grey.tif", grey, {Argb(255, 0, 0, 0), Argb(255, 100, 100, 100), Argb(255, 255, 255, 255)}},
      {"rgb_lzw.tif", rgb,
       {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6), Argb(255, 7, 8, 9), Argb(255, 10, 11, 12)}},
      {"rgb_deflate.tif", deflate,
       {Argb(255, 1, 2, 3), Argb(255, 4, 5, 6), Argb(255, 7, 8, 9), Argb(255, 10, 11, 12)}},
      {"rgba.tif", rgba, {Argb(255, 10, 20, 30), Argb(0, 0, 0, 0)}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTiff(NarrowPath(c.name), c.desc)) << c.name;
    Image img(Path(c.name));
    ASSERT_EQ(img.width, c.desc.width) << c.name;
    EXPECT_EQ(img.pixels, c.expect) << c.name;
  }
}

// Half-transparent pixels come back with their colour divided by alpha again: associated
// alpha exactly, unassociated within the rounding of the library's multiplication.
TEST_F(TiffReader, PartialAlphaIsStraight) {
  TiffDesc assoc;
  assoc.width = 1;
  assoc.height = 1;
  assoc.associatedAlpha = true;
  // Dividing by alpha has to round to nearest: 64 * 255 / 128 is 127.5 and must give 128, and 32 *
  // 255 / 128 is 63.75 and must give 64. Truncation would return 127 and 63.
  assoc.data = {64, 32, 0, 128};  // premultiplied (128, 64, 0) at alpha 128
  ASSERT_TRUE(WriteTiff(NarrowPath("assoc.tif"), assoc));
  Image a(Path("assoc.tif"));
  ASSERT_EQ(a.pixels.size(), 1u);
  EXPECT_EQ(a.pixels[0], Argb(128, 128, 64, 0));

  TiffDesc unassoc = assoc;
  unassoc.associatedAlpha = false;
  unassoc.data = {200, 100, 7, 128};
  ASSERT_TRUE(WriteTiff(NarrowPath("unassoc.tif"), unassoc));
  Image u(Path("unassoc.tif"));
  ASSERT_EQ(u.pixels.size(), 1u);
  EXPECT_EQ(u.pixels[0] >> 24, 128u);
  // The trip through premultiplied eight-bit values loses precision: 200 * 128 / 255 is stored as
  // 100, and 100 * 255 / 128 comes back as 199. Alpha itself is never scaled, so it is compared
  // exactly.
  EXPECT_NEAR(static_cast<int>((u.pixels[0] >> 16) & 0xFF), 200, 1);
  EXPECT_NEAR(static_cast<int>((u.pixels[0] >> 8) & 0xFF), 100, 1);
  EXPECT_NEAR(static_cast<int>(u.pixels[0] & 0xFF), 7, 1);
}

TEST_F(TiffReader, SizeBeyondTheFileIsRefused) {
  // The same builder makes the accepted and the refused file, which shows that the huge one fails
  // for its size and not for its layout.
  std::wstring small = Write("small.tif", MinimalTiff(2, 2, {0, 85, 170, 255}));
  EXPECT_EQ(Image(small).pixels, (std::vector<uint32_t>{Argb(255, 0, 0, 0), Argb(255, 85, 85, 85),
                                                        Argb(255, 170, 170, 170), kWhite}));
  // 100000 x 100000 pixels from a file of a hundred-odd bytes.
  std::wstring huge = Write("huge.tif", MinimalTiff(100000, 100000, {1, 2, 3, 4}));
  EXPECT_TRUE(Image(huge).IsEmpty());
  // The size query refuses as well. The product, 10,000,000,000 pixels, does not fit in 32 bits,
  // so a check done in 32-bit arithmetic could wrap round to a much smaller number.
  EXPECT_EQ(Image::GetFileSize(huge).width, 0u);
}

TEST_F(TiffReader, BrokenFilesGiveTheEmptyImage) {
  TiffDesc d;
  d.width = 40;
  d.height = 40;
  d.samples = 3;
  d.compression = COMPRESSION_LZW;
  for (int i = 0; i < 40 * 40 * 3; ++i) d.data.push_back(static_cast<uint8_t>(i * 31));
  ASSERT_TRUE(WriteTiff(NarrowPath("good.tif"), d));
  const Bytes good = ReadBack("good.tif");
  ASSERT_EQ(Image(Path("good.tif")).pixels.size(), 1600u);
  // Each file breaks before a directory can be read: eight bytes hold only the magic and the
  // directory's offset, two bytes not even that, and the last file puts its directory at
  // 0x7FFFFFFF, far past its end. Width and height live in the directory, so the size query has
  // nothing to report either.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"header_only.tif", Bytes(good.begin(), good.begin() + 8)},
      {"ii_only.tif", {'I', 'I'}},
      {"bad_ifd.tif", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    std::wstring path = Write(c.name, c.bytes);
    EXPECT_TRUE(Image(path).IsEmpty()) << c.name;
    EXPECT_EQ(Image::GetFileSize(path).width, 0u) << c.name;
  }
}

}  // namespace
}  // namespace image_test
