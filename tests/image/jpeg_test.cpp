// The JPEG reader: BGRX output made opaque, broken files and headers beyond their file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.h"
#include "image/image.h"
#include "writers.h"

namespace image_test {
namespace {

using JpegReader = ImageFiles;

Bytes Gradient(int w, int h, int channels) {
  Bytes b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) b.push_back(static_cast<uint8_t>(40 + x * 8 + c * 50 + y));
  return b;
}

TEST_F(JpegReader, GreyAndColour) {
  const int w = 16, h = 8;
  const Bytes grey = Gradient(w, h, 1), rgb = Gradient(w, h, 3);
  Image g(Write("grey.jpg", EncodeJpeg(grey, w, h, 1, 100, TJSAMP_GRAY)));
  ASSERT_EQ(g.width, 16u);
  ASSERT_EQ(g.height, 8u);
  for (size_t i = 0; i < g.pixels.size(); ++i) {
    const uint32_t p = g.pixels[i];
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), grey[i], 2) << i;
  }

  Image c(Write("rgb.jpg", EncodeJpeg(rgb, w, h, 3, 100, TJSAMP_444)));
  ASSERT_EQ(c.pixels.size(), size_t{w} * h);
  for (size_t i = 0; i < c.pixels.size(); ++i) {
    const uint32_t p = c.pixels[i];
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), rgb[3 * i], 3) << i;      // red
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), rgb[3 * i + 1], 3) << i;   // green
    EXPECT_NEAR(static_cast<int>(p & 0xFF), rgb[3 * i + 2], 3) << i;          // blue
  }
}

TEST_F(JpegReader, BrokenFilesAndImpossibleHeaders) {
  const Bytes good = EncodeJpeg(Gradient(64, 64, 3), 64, 64, 3, 90, TJSAMP_420);
  ASSERT_GT(good.size(), 200u);

  // Cut in the middle of the scan: the library decodes what it can and the reader keeps the
  // image; every pixel is opaque.
  Image cut(Write("cut.jpg", Bytes(good.begin(), good.begin() + good.size() * 2 / 3)));
  ASSERT_EQ(cut.width, 64u);
  for (uint32_t p : cut.pixels) ASSERT_EQ(p >> 24, 255u);

  // The frame header claims 65000 x 65000 pixels: a file of a few kilobytes cannot describe
  // that many, so nothing is allocated.
  Bytes huge = good;
  const size_t sof = JpegFrameHeader(huge);
  ASSERT_GT(sof, 0u);
  for (size_t at : {sof + 5, sof + 7}) {
    huge[at] = 0xFD;
    huge[at + 1] = 0xE8;
  }
  std::wstring hugePath = Write("huge.jpg", huge);
  EXPECT_TRUE(Image(hugePath).IsEmpty());
  EXPECT_EQ(Image::GetFileSize(hugePath).width, 65000u);

  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"ff.jpg", {0xFF}},
      {"ff_text.jpg", {0xFF, 'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}},
      {"soi_only.jpg", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"header_only.jpg", Bytes(good.begin(), good.begin() + sof)},
  };
  for (const Case& c : cases) {
    std::wstring path = Write(c.name, c.bytes);
    EXPECT_TRUE(Image(path).IsEmpty()) << c.name;
    EXPECT_EQ(Image::GetFileSize(path).width, 0u) << c.name;
  }
}

}  // namespace
}  // namespace image_test
