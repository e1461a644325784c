// The bitmap and Truevision readers, byte by byte.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/image.h"

namespace image_test {
namespace {

using BmpReader = ImageFiles;
using TgaReader = ImageFiles;

const uint32_t kWhite = 0xFFFFFFFFu;

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey.
const std::vector<uint32_t> kPicture = {Argb(255, 255, 0, 0),     Argb(255, 0, 255, 0),
                                        Argb(255, 0, 0, 255),     Argb(255, 255, 255, 255),
                                        Argb(255, 0, 0, 0),       Argb(255, 128, 128, 128)};

// Row y of kPicture as 24-bit bytes (blue, green, red), padded to 12 bytes.
Bytes Row24(int y) {
  Bytes r;
  for (int x = 0; x < 3; ++x) {
    uint32_t p = kPicture[y * 3 + x];
    r.push_back(p & 0xFF);
    r.push_back((p >> 8) & 0xFF);
    r.push_back((p >> 16) & 0xFF);
  }
  r.resize(12, 0xEE);  // padding bytes must be skipped, whatever they hold
  return r;
}

TEST_F(BmpReader, LayoutsAndRowOrders) {
  Bytes bottomUp24 = Row24(1), topDown24 = Row24(0);
  Append(bottomUp24, Row24(0));
  Append(topDown24, Row24(1));

  // 8-bit: palette entries 0..5 are the picture's colours; rows of 3 indices + 1 padding.
  Bytes palette(1024, 0);
  for (int i = 0; i < 6; ++i) {
    palette[4 * i] = kPicture[i] & 0xFF;
    palette[4 * i + 1] = (kPicture[i] >> 8) & 0xFF;
    palette[4 * i + 2] = (kPicture[i] >> 16) & 0xFF;
    palette[4 * i + 3] = 0x5A;  // reserved byte: never alpha
  }
  Bytes bottomUp8 = palette;
  Append(bottomUp8, {3, 4, 5, 0xEE, 0, 1, 2, 0xEE});

  // 32-bit keeps the fourth byte as alpha, including 0.
  Bytes topDown32;
  const uint8_t alphas[6] = {0, 255, 128, 0, 1, 254};
  for (int i = 0; i < 6; ++i) {
    Put32(topDown32, (kPicture[i] & 0x00FFFFFFu) | (uint32_t{alphas[i]} << 24));
  }
  std::vector<uint32_t> expect32 = kPicture;
  for (int i = 0; i < 6; ++i) expect32[i] = (kPicture[i] & 0x00FFFFFFu) | (uint32_t{alphas[i]} << 24);

  struct Case {
    const char* name;
    Bytes file;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"bottom_up_24.bmp", MakeBmp(3, 2, 24, bottomUp24), kPicture},
      {"top_down_24.bmp", MakeBmp(3, -2, 24, topDown24), kPicture},
      {"bottom_up_8.bmp", MakeBmp(3, 2, 8, bottomUp8), kPicture},
      {"top_down_32.bmp", MakeBmp(3, -2, 32, topDown32), expect32},
  };
  for (const Case& c : cases) {
    Image img(Write(c.name, c.file));
    ASSERT_EQ(img.width, 3u) << c.name;
    ASSERT_EQ(img.height, 2u) << c.name;
    EXPECT_EQ(img.pixels, c.expect) << c.name;
  }
}

TEST_F(BmpReader, HeaderChecks) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;  // 0 x 0: refused
    bool white;              // accepted but left white
  } cases[] = {
      {"w8192.bmp", MakeBmp(8192, 1, 24, Bytes(8192 * 3, 0)), 8192, 1, false},
      {"h8192.bmp", MakeBmp(1, -8192, 32, Bytes(8192 * 4, 0)), 1, 8192, false},
      {"w8192_no_rows.bmp", MakeBmp(8192, 2, 24, {}), 8192, 2, true},
      {"w8193.bmp", MakeBmp(8193, 1, 24, Bytes(8196 * 3, 0)), 0, 0, false},
      {"h-8193.bmp", MakeBmp(1, -8193, 32, Bytes(8193 * 4, 0)), 0, 0, false},
      {"w0.bmp", MakeBmp(0, 1, 24, Bytes(4, 0)), 0, 0, false},
      {"wneg.bmp", MakeBmp(-3, 2, 24, Bytes(24, 0)), 0, 0, false},
      {"h0.bmp", MakeBmp(1, 0, 24, Bytes(4, 0)), 0, 0, false},
      {"core.bmp", MakeBmp(3, 2, 24, Bytes(24, 0), 0, 12), 0, 0, false},
      {"v5.bmp", MakeBmp(3, 2, 24, Bytes(24, 0), 0, 124), 0, 0, false},
      {"rle8.bmp", MakeBmp(3, 2, 8, Bytes(1024 + 8, 0), 1), 3, 2, true},
      {"16bit.bmp", MakeBmp(3, 2, 16, Bytes(16, 0)), 3, 2, true},
      {"4bit.bmp", MakeBmp(3, 2, 4, Bytes(8, 0)), 3, 2, true},
      {"short.bmp", Bytes{'B', 'M', 0, 0, 0, 0}, 0, 0, false},
  };
  for (const Case& c : cases) {
    Image img(Write(c.name, c.file));
    EXPECT_EQ(img.width, c.width) << c.name;
    EXPECT_EQ(img.height, c.height) << c.name;
    if (c.width != 0) {
      EXPECT_EQ(img.pixels.front() == kWhite, c.white) << c.name;
    }
  }
}

TEST_F(BmpReader, ShortFileKeepsWhiteWhereBytesAreMissing) {
  // 3 x 3 bottom-up, 24-bit: the file holds the bottom row and one and a half pixels of the
  // middle row.
  Bytes data(12, 0x10);
  Append(data, {0x20, 0x20, 0x20, 0x30, 0x30});
  Image img(Write("short.bmp", MakeBmp(3, 3, 24, data)));
  ASSERT_EQ(img.width, 3u);
  ASSERT_EQ(img.height, 3u);
  const uint32_t g10 = Argb(255, 0x10, 0x10, 0x10), g20 = Argb(255, 0x20, 0x20, 0x20);
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{kWhite, kWhite, kWhite, g20, kWhite, kWhite,
                                               g10, g10, g10}));
}

// A header that claims far more pixels than the file could hold is refused rather than
// allocated; the size query still reports the header.
TEST_F(BmpReader, HeaderFarBeyondTheFileIsRefused) {
  std::wstring path = Write("huge.bmp", MakeBmp(8192, -8192, 32, Bytes(64, 0)));
  EXPECT_TRUE(Image(path).IsEmpty());
  ImageSize size = Image::GetFileSize(path);
  EXPECT_EQ(size.width, 8192u);
  EXPECT_EQ(size.height, 8192u);
}

// The same 2 x 2 picture stored top-down (descriptor 0x28) and bottom-up (0x08), with alpha.
TEST_F(TgaReader, RowOrderAlphaAndImageId) {
  const uint32_t px[4] = {Argb(10, 1, 2, 3), Argb(20, 4, 5, 6), Argb(30, 7, 8, 9),
                          Argb(0, 10, 11, 12)};
  auto rows = [&](std::initializer_list<int> order) {
    Bytes b;
    for (int i : order) Put32(b, px[i]);
    return b;
  };
  const std::vector<uint32_t> expect(px, px + 4);
  Bytes rgb24;
  for (int i : {2, 3, 0, 1}) {
    rgb24.push_back(px[i] & 0xFF);
    rgb24.push_back((px[i] >> 8) & 0xFF);
    rgb24.push_back((px[i] >> 16) & 0xFF);
  }
  std::vector<uint32_t> opaque = expect;
  for (uint32_t& p : opaque) p |= 0xFF000000u;

  struct Case {
    const char* name;
    Bytes file;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"top.tga", MakeTga(2, 2, 32, 0x28, rows({0, 1, 2, 3})), expect},
      {"bottom.tga", MakeTga(2, 2, 32, 0x08, rows({2, 3, 0, 1})), expect},
      {"id5.tga", MakeTga(2, 2, 32, 0x08, rows({2, 3, 0, 1}), 5), expect},
      {"other_bits.tga", MakeTga(2, 2, 32, 0xCF & ~0x20, rows({2, 3, 0, 1})), expect},
      {"rgb24.tga", MakeTga(2, 2, 24, 0x00, rgb24), opaque},
  };
  for (const Case& c : cases) {
    Image img(Write(c.name, c.file));
    ASSERT_EQ(img.width, 2u) << c.name;
    EXPECT_EQ(img.pixels, c.expect) << c.name;
  }
}

TEST_F(TgaReader, DepthsAndShortFiles) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"8.tga", MakeTga(2, 1, 8, 0, {1, 2}), 0, 0, {}},
      {"16.tga", MakeTga(2, 1, 16, 0, {1, 2, 3, 4}), 0, 0, {}},
      {"15.tga", MakeTga(2, 1, 15, 0, {1, 2, 3, 4}), 2, 1, {kWhite, kWhite}},
      // Two rows promised bottom-up, one and a third stored: the bottom row and the first
      // pixel of the top row arrive.
      {"short.tga", MakeTga(2, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 2, 2,
       {Argb(255, 9, 8, 7), kWhite, Argb(255, 3, 2, 1), Argb(255, 6, 5, 4)}},
      {"zero.tga", MakeTga(0, 5, 24, 0, {}), 0, 0, {}},
      {"header.tga", Bytes{0, 0, 2, 0, 0}, 0, 0, {}},
      // 65535 x 65535 pixels promised by a file of a hundred bytes: refused.
      {"huge.tga", MakeTga(65535, 65535, 32, 0, Bytes(82, 1)), 0, 0, {}},
  };
  for (const Case& c : cases) {
    Image img(Write(c.name, c.file));
    EXPECT_EQ(img.width, c.width) << c.name;
    EXPECT_EQ(img.height, c.height) << c.name;
    EXPECT_EQ(img.pixels, c.expect) << c.name;
  }
  ImageSize size = Image::GetFileSize(Path("huge.tga"));
  EXPECT_EQ(size.width, 65535u);
  EXPECT_EQ(size.height, 65535u);
}

}  // namespace
}  // namespace image_test
