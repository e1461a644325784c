// The PNG reader: the transformations decide the pixels textures receive.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/image.h"
#include "writers.h"

namespace image_test {
namespace {

using PngReader = ImageFiles;

// The chunk checksum, so a test can rewrite a header and keep the file well-formed.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

TEST_F(PngReader, ColourTypesAndDepths) {
  PngDesc palette;  // 8-bit palette with per-index alpha from the transparency chunk
  palette.width = 3;
  palette.colourType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  palette.trnsAlpha = {0, 128};
  palette.rows = {{0, 1, 2}};

  PngDesc grey;
  grey.width = 2;
  grey.colourType = PNG_COLOR_TYPE_GRAY;
  grey.rows = {{17, 200}};

  PngDesc grey2;  // 2-bit grey: 0, 1, 2, 3 scale to 0, 85, 170, 255
  grey2.width = 4;
  grey2.bitDepth = 2;
  grey2.colourType = PNG_COLOR_TYPE_GRAY;
  grey2.rows = {{0x1B}};

  PngDesc greyAlpha;
  greyAlpha.width = 1;
  greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
  greyAlpha.rows = {{90, 30}};

  PngDesc rgba16;  // the high byte of each channel survives
  rgba16.width = 1;
  rgba16.bitDepth = 16;
  rgba16.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba16.rows = {{0x12, 0xFF, 0x34, 0x80, 0x56, 0x01, 0x78, 0xFE}};

  PngDesc rgbKey;  // RGB with one transparent colour
  rgbKey.width = 2;
  rgbKey.hasTrnsColour = true;
  rgbKey.trnsColour.red = 1;
  rgbKey.trnsColour.green = 2;
  rgbKey.trnsColour.blue = 3;
  rgbKey.rows = {{1, 2, 3, 4, 5, 6}};

  PngDesc interlaced;  // de-interlaced to the same picture
  interlaced.width = 9;
  interlaced.height = 9;
  interlaced.interlaced = true;
  std::vector<uint32_t> interlacedExpect;
  for (uint32_t y = 0; y < 9; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < 9; ++x) {
      Append(row, {uint8_t(x * 20), uint8_t(y * 20), uint8_t(x + y)});
      interlacedExpect.push_back(Argb(255, x * 20, y * 20, x + y));
    }
    interlaced.rows.push_back(row);
  }

  struct Case {
    const char* name;
    PngDesc desc;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"palette.png", palette, {Argb(0, 255, 0, 0), Argb(128, 0, 255, 0), Argb(255, 0, 0, 255)}},
      {"grey.png", grey, {Argb(255, 17, 17, 17), Argb(255, 200, 200, 200)}},
      {"grey2.png", grey2,
       {Argb(255, 0, 0, 0), Argb(255, 85, 85, 85), Argb(255, 170, 170, 170),
        Argb(255, 255, 255, 255)}},
      {"grey_alpha.png", greyAlpha, {Argb(30, 90, 90, 90)}},
      {"rgba16.png", rgba16, {Argb(0x78, 0x12, 0x34, 0x56)}},
      {"rgb_key.png", rgbKey, {Argb(0, 1, 2, 3), Argb(255, 4, 5, 6)}},
      {"interlaced.png", interlaced, interlacedExpect},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WritePng(NarrowPath(c.name), c.desc)) << c.name;
    Image img(Path(c.name));
    ASSERT_EQ(img.width, c.desc.width) << c.name;
    ASSERT_EQ(img.height, c.desc.height) << c.name;
    EXPECT_EQ(img.pixels, c.expect) << c.name;
  }
}

TEST_F(PngReader, BackgroundAndGamma) {
  PngDesc bg;  // transparent pixels become the background colour, everything opaque
  bg.width = 3;
  bg.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  bg.hasBackground = true;
  bg.background.red = 10;
  bg.background.green = 20;
  bg.background.blue = 30;
  bg.rows = {{200, 100, 50, 0, 200, 100, 50, 255, 9, 9, 9, 0}};
  ASSERT_TRUE(WritePng(NarrowPath("bg.png"), bg));
  Image img(Path("bg.png"));
  ASSERT_EQ(img.pixels.size(), 3u);
  EXPECT_EQ(img.pixels[0], Argb(255, 10, 20, 30));
  EXPECT_EQ(img.pixels[1], Argb(255, 200, 100, 50));
  EXPECT_EQ(img.pixels[2], Argb(255, 10, 20, 30));

  PngDesc plain;  // no gamma chunk: values pass unchanged
  plain.width = 3;
  plain.rows = {{0, 64, 128, 192, 255, 1, 2, 3, 4}};
  ASSERT_TRUE(WritePng(NarrowPath("plain.png"), plain));
  EXPECT_EQ(Image(Path("plain.png")).pixels,
            (std::vector<uint32_t>{Argb(255, 0, 64, 128), Argb(255, 192, 255, 1),
                                   Argb(255, 2, 3, 4)}));

  // A file gamma of 1.0 shown on a 2.2 screen brightens the mid-tones; the ends stay put.
  PngDesc linear = plain;
  linear.gamma = 1.0;
  ASSERT_TRUE(WritePng(NarrowPath("linear.png"), linear));
  Image lin(Path("linear.png"));
  ASSERT_EQ(lin.pixels.size(), 3u);
  EXPECT_EQ((lin.pixels[0] >> 16) & 0xFF, 0u);
  EXPECT_NEAR(static_cast<int>((lin.pixels[0] >> 8) & 0xFF), 136, 1);  // 255 * (64/255)^(1/2.2)
  EXPECT_EQ((lin.pixels[1] >> 8) & 0xFF, 255u);
}

TEST_F(PngReader, BrokenFilesGiveTheEmptyImage) {
  PngDesc d;
  d.width = 64;
  d.height = 64;
  for (int y = 0; y < 64; ++y) {
    Bytes row;
    for (int x = 0; x < 64 * 3; ++x) row.push_back(static_cast<uint8_t>(x * 7 + y * 13));
    d.rows.push_back(row);
  }
  ASSERT_TRUE(WritePng(NarrowPath("good.png"), d));
  const Bytes good = ReadBack("good.png");
  ASSERT_EQ(Image(Path("good.png")).pixels.size(), 64u * 64);

  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  Bytes badCrc = good;
  badCrc[good.size() / 2] ^= 0x5A;  // inside the image data
  Bytes headerOnly(good.begin(), good.begin() + 33);
  // IHDR of 1000000 x 1000000 (the library's own ceiling) with its CRC fixed up: a file of
  // this size cannot hold such an image, so it is refused before anything is allocated.
  Bytes huge = good;
  for (int i : {16, 20}) {
    huge[i] = 0x00; huge[i + 1] = 0x0F; huge[i + 2] = 0x42; huge[i + 3] = 0x40;
  }
  const uint32_t crc = Crc32(huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));

  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"truncated.png", truncated},
               {"bad_crc.png", badCrc},
               {"header_only.png", headerOnly},
               {"signature_only.png", Bytes(good.begin(), good.begin() + 8)},
               {"huge.png", huge}};
  for (const Case& c : cases) {
    Image img(Write(c.name, c.bytes));
    EXPECT_TRUE(img.IsEmpty()) << c.name;
    EXPECT_EQ(img.width, 0u) << c.name;
  }
  EXPECT_EQ(Image::GetFileSize(Path("truncated.png")).width, 64u);
  EXPECT_EQ(Image::GetFileSize(Path("signature_only.png")).width, 0u);
}

}  // namespace
}  // namespace image_test
