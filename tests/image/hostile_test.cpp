// Hostile files: headers that ask for far more memory than any texture needs, from files big
// enough (or dense enough) to pass the readers' ratio checks, and memory that runs out while
// an image decodes. None of them may abort the program or hold gigabytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "fixtures.h"
#include "image/image.h"
#include "writers.h"

namespace image_test {
namespace {

using HostileImages = ImageFiles;

// A grey PNG of 1 bit per pixel, every pixel black: deflate packs it about a thousandfold.
PngDesc BlackBitmap(uint32_t width, uint32_t height) {
  PngDesc d;
  d.width = width;
  d.height = height;
  d.bitDepth = 1;
  d.colourType = PNG_COLOR_TYPE_GRAY;
  d.rows.assign(height, Bytes((width + 7) / 8, 0));
  return d;
}

Bytes SmallJpeg() {
  Bytes grey(16 * 16, 128);
  return EncodeJpeg(grey, 16, 16, 1, 90, TJSAMP_GRAY);
}

TEST_F(HostileImages, HugeHeadersGiveTheEmptyImage) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;

  // 600 KB of JPEG whose frame header claims 65500 x 65500 pixels (16 GiB of pixels).
  Bytes jpeg = SmallJpeg();
  SetJpegSize(jpeg, 65500, 65500);
  jpeg.resize(600 * 1024, 0);
  cases.push_back({"huge.jpg", jpeg});

  // A 1-bit PNG of 16000 x 16000 fits in about 31 KB and would decode to 1 GiB.
  ASSERT_TRUE(WritePng(NarrowPath("huge_bitmap.png"), BlackBitmap(16000, 16000)));
  cases.push_back({"huge_bitmap.png", ReadBack("huge_bitmap.png")});
  ASSERT_LT(cases.back().bytes.size(), 40000u);

  // One pixel past 8192 x 8192.
  ASSERT_TRUE(WritePng(NarrowPath("past_ceiling.png"), BlackBitmap(8193, 8192)));
  cases.push_back({"past_ceiling.png", ReadBack("past_ceiling.png")});

  // A GIF whose logical screen is 65535 x 65535, followed by a megabyte of anything.
  GifDesc gif;
  gif.screenWidth = gif.screenHeight = 65535;
  gif.colours = {{0, 0, 0}, {255, 255, 255}};
  gif.indices = {0, 1, 1, 0};
  ASSERT_TRUE(WriteGif(NarrowPath("huge.gif"), gif));
  Bytes gifBytes = ReadBack("huge.gif");
  gifBytes.resize(1100 * 1024, 0);
  cases.push_back({"huge.gif", gifBytes});

  // A TIFF claiming 65535 x 65535 grey pixels with a 140 KB strip.
  cases.push_back({"huge.tif", MinimalTiff(65535, 65535, Bytes(140 * 1024, 7))});

  for (const Case& c : cases) {
    Image image(Write(c.name, c.bytes));
    EXPECT_TRUE(image.IsEmpty()) << c.name;
    EXPECT_EQ(image.width, 0u) << c.name;
    EXPECT_EQ(image.pixels.capacity(), 0u) << c.name;
  }

  // The ceiling is on the area, not on a side: a long thin image is an ordinary texture.
  ASSERT_TRUE(WritePng(NarrowPath("wide.png"), BlackBitmap(16384, 4)));
  Image wide(Path("wide.png"));
  EXPECT_EQ(wide.width, 16384u);
  EXPECT_EQ(wide.pixels.size(), 16384u * 4);
  EXPECT_EQ(wide.pixels[5], Argb(255, 0, 0, 0));
}

#if defined(__SANITIZE_ADDRESS__)
#define PLUME_ADDRESS_LIMIT_WORKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUME_ADDRESS_LIMIT_WORKS 0
#endif
#endif
#ifndef PLUME_ADDRESS_LIMIT_WORKS
#define PLUME_ADDRESS_LIMIT_WORKS 1
#endif

// The address space the process holds now, in bytes.
uint64_t AddressSpace() {
  unsigned long pages = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Decodes the file in a process that may grow by 48 MiB only: 0 when it gives the empty image.
int DecodeWithLittleMemory(const std::wstring& path) {
  rlimit r;
  r.rlim_cur = r.rlim_max = AddressSpace() + (48u << 20);
  if (setrlimit(RLIMIT_AS, &r) != 0) return 2;
  Image image(path);
  return image.IsEmpty() ? 0 : 3;
}

TEST_F(HostileImages, RunningOutOfMemoryGivesTheEmptyImage) {
  if (!PLUME_ADDRESS_LIMIT_WORKS) GTEST_SKIP() << "the address sanitizer needs unlimited address space";
  // 8192 x 4096 pixels need 128 MiB; the child may only grow by 48 MiB.
  ASSERT_TRUE(WritePng(NarrowPath("big.png"), BlackBitmap(8192, 4096)));
  const std::wstring path = Path("big.png");
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(std::_Exit(DecodeWithLittleMemory(path)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace image_test
