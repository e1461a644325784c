// The image record, kind recognition and size queries.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "image/image.h"
#include "image/image_file.h"
#include "writers.h"

namespace image_test {
namespace {

// Resize refills when width or height changes and otherwise leaves the pixels alone. The steps
// below separate that rule from one that refills on each call and from one that looks only at the
// pixel count.
TEST(ImageResize, EmptySizeSameSizeAndNewSize) {
  Image img(3, 2);
  EXPECT_EQ(img.width, 3u);
  EXPECT_EQ(img.height, 2u);
  EXPECT_EQ(img.pixels, std::vector<uint32_t>(6, 0xFFFFFFFFu));

  // The marker differs from both the initial white and the fill colour of the next call, so
  // finding it again proves that nothing was rewritten.
  img.pixels[4] = 0x12345678u;
  img.Resize(3, 2, 0xFF000000u);  // same size: pixels kept, fill not applied
  EXPECT_EQ(img.pixels[4], 0x12345678u);
  EXPECT_EQ(img.pixels[0], 0xFFFFFFFFu);

  // 3 x 2 and 2 x 3 both hold six pixels, so a check on the length of the pixel vector alone would
  // miss this change.
  img.Resize(2, 3, 0xFF0000FFu);  // same count, other shape: refilled
  EXPECT_EQ(img.width, 2u);
  EXPECT_EQ(img.pixels, std::vector<uint32_t>(6, 0xFF0000FFu));

  // One zero side clears both: {0, 10} must leave height 0, not 10, so that an empty image has a
  // single form.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 10}, {10, 0}, {0, 0}}) {
    Image e(5, 5);
    e.Resize(w, h, 0u);
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.width, 0u);
    EXPECT_EQ(e.height, 0u);
  }
}

using Detection = ImageFiles;

// Signatures decide before names; only TGA is chosen by name, in either case.
TEST_F(Detection, OrderOfTests) {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  // The names contradict the contents on purpose. The bytes 'M', 'M', 0, 42 appear twice: as g.bin
  // they give None, as h.TgA they give Tga, which shows that no signature claims them and the name
  // then decides. j.tgax shows that the extension must match as a whole.
  struct Case {
    const char* name;
    Bytes bytes;
    ImageKind kind;
  } cases[] = {
      {"a.tga", {'B', 'M', 0, 0}, ImageKind::Bmp},
      {"b.TGA", {'D', 'D', 'S', ' ', 0}, ImageKind::Dds},
      {"c.tga", png, ImageKind::Png},
      {"d.png", {0xFF}, ImageKind::Jpeg},
      {"e.bin", {'G', 'I', 'F', '8'}, ImageKind::Gif},
      {"f.bin", {'I', 'I', 42, 0}, ImageKind::Tiff},
      {"g.bin", {'M', 'M', 0, 42}, ImageKind::None},
      {"h.TgA", {'M', 'M', 0, 42}, ImageKind::Tga},
      {"i.tga", {}, ImageKind::Tga},
      {"j.tgax", {0, 0, 2}, ImageKind::None},
      {"k.bin", {'B'}, ImageKind::None},           // too short for "BM"
      {"l.bin", {0x89, 'P', 'N', 'G'}, ImageKind::None},  // half a signature
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetectImageKind(Write(c.name, c.bytes)), c.kind) << c.name;
  // A file that does not exist can only match by name.
  EXPECT_EQ(DetectImageKind(Path("missing.TGA")), ImageKind::Tga);
  EXPECT_EQ(DetectImageKind(Path("missing.bmp")), ImageKind::None);
}

TEST_F(Detection, DecodesByContentWhateverTheName) {
  PngDesc d;
  d.width = 2;
  d.rows = {{10, 20, 30, 40, 50, 60}};
  ASSERT_TRUE(WritePng(NarrowPath("picture.tga"), d));
  Image fromPng(Path("picture.tga"));
  ASSERT_EQ(fromPng.width, 2u);
  EXPECT_EQ(fromPng.pixels[0], Argb(255, 10, 20, 30));

  // A TGA with an upper-case extension.
  Image fromTga(Write("UPPER.TGA", MakeTga(1, 1, 24, 0, {1, 2, 3})));
  ASSERT_EQ(fromTga.width, 1u);
  // TGA stores a pixel as blue, green, red, so the bytes 1, 2, 3 come back as red 3, green 2, blue
  // 1. With 24 bits there is no alpha, and 255 is filled in.
  EXPECT_EQ(fromTga.pixels[0], Argb(255, 3, 2, 1));

  // A leading 0xFF goes to the JPEG reader, which refuses what is not a JPEG.
  Bytes notJpeg = MakeTga(1, 1, 24, 0, {1, 2, 3});
  // The name still ends in .tga and the rest is a valid TGA, yet once the first byte has chosen
  // the JPEG reader there is no second try by name.
  notJpeg[0] = 0xFF;
  EXPECT_TRUE(Image(Write("fake.tga", notJpeg)).IsEmpty());
  EXPECT_EQ(Image::GetFileSize(Path("fake.tga")).width, 0u);

  EXPECT_TRUE(Image(Path("missing.png")).IsEmpty());
  EXPECT_TRUE(Image(Write("plain.txt", {'h', 'e', 'l', 'l', 'o'})).IsEmpty());
}

TEST_F(Detection, BigEndianTiffIsRefused) {
  TiffDesc t;
  // Sixteen bytes fill the descriptor's default picture: 2 x 2 pixels of 4 samples.
  t.data = Bytes(16, 200);
  ASSERT_TRUE(WriteTiff(NarrowPath("le.tif"), t));
  t.bigEndian = true;
  ASSERT_TRUE(WriteTiff(NarrowPath("be.tif"), t));
  // Makes sure the writer really produced the big-endian form; otherwise the refusal below could
  // have another cause. The little-endian twin with the same pixels must load for the same reason.
  ASSERT_EQ(ReadBack("be.tif")[0], 'M');
  EXPECT_FALSE(Image(Path("le.tif")).IsEmpty());
  EXPECT_TRUE(Image(Path("be.tif")).IsEmpty());
  ImageSize size = Image::GetFileSize(Path("be.tif"));
  EXPECT_EQ(size.width, 0u);
  EXPECT_EQ(size.height, 0u);
}

// The size query of every kind reads the header only, and agrees with the decoded image.
TEST_F(Detection, FileSizeOfEveryKind) {
  // A row of 3 pixels takes 9 bytes and is padded to 12, so two rows need 24.
  Write("up.bmp", MakeBmp(3, 2, 24, Bytes(24, 7)));
  // A negative height marks rows stored top to bottom; the size reported is still 2.
  Write("down.bmp", MakeBmp(3, -2, 24, Bytes(24, 7)));
  Write("odd.dds", MakeDds({5, 3, Code("DXT1")}, Bytes(4 * 8, 0)));
  Write("t.tga", MakeTga(7, 4, 32, 0, Bytes(7 * 4 * 4, 9)));
  PngDesc png;
  png.width = 6;
  png.height = 5;
  png.rows.assign(5, Bytes(18, 100));
  ASSERT_TRUE(WritePng(NarrowPath("p.png"), png));
  Write("j.jpg", EncodeJpeg(Bytes(9 * 11, 128), 9, 11, 1, 90, TJSAMP_GRAY));
  GifDesc gif;
  // The frame keeps its default 2 x 2, so the expected 4 x 3 can only come from the screen size.
  gif.screenWidth = 4;
  gif.screenHeight = 3;
  gif.colours = {{0, 0, 0}, {255, 255, 255}};
  gif.indices = {0, 1, 1, 0};
  ASSERT_TRUE(WriteGif(NarrowPath("g.gif"), gif));
  TiffDesc tif;
  tif.width = 3;
  tif.height = 5;
  tif.samples = 1;
  tif.data = Bytes(15, 1);
  ASSERT_TRUE(WriteTiff(NarrowPath("t.tif"), tif));
  Write("none.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9});

  struct Case {
    const char* name;
    uint32_t width, height;
  } cases[] = {{"up.bmp", 3, 2}, {"down.bmp", 3, 2}, {"odd.dds", 5, 3}, {"t.tga", 7, 4},
               {"p.png", 6, 5},  {"j.jpg", 9, 11},   {"g.gif", 4, 3},   {"t.tif", 3, 5},
               {"none.bin", 0, 0}, {"missing.tga", 0, 0}};
  // missing.tga is taken for a TGA by its name, but with nothing to read both the query and the
  // decoder must give zero.
  for (const Case& c : cases) {
    ImageSize size = Image::GetFileSize(Path(c.name));
    EXPECT_EQ(size.width, c.width) << c.name;
    EXPECT_EQ(size.height, c.height) << c.name;
    Image img(Path(c.name));
    EXPECT_EQ(img.width, c.width) << c.name;
    EXPECT_EQ(img.height, c.height) << c.name;
    EXPECT_EQ(img.pixels.size(), size_t{c.width} * c.height) << c.name;
  }
}

}  // namespace
}  // namespace image_test
