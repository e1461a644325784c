// Pictures of text in every face and several sizes, blended into an image and written as PNG
// files (under ../test_output from the staged tree) to be looked at; the test checks that
// no line's ink reaches above its line top (descenders may hang below the cell: the stand-in
// for the default face draws its descenders deeper than its cell).
#include <gtest/gtest.h>

#include <filesystem>

#include "font_fixture.h"
#include "support/png_writer.h"

namespace {

std::filesystem::path OutputDir() {
  auto dir = std::filesystem::current_path().parent_path() / "test_output";
  std::filesystem::create_directories(dir);
  return dir;
}

struct Sample {
  int size;
  int typeface;
};

}  // namespace

TEST_F(FontFixture, SampleLinesInEveryFaceStayInTheirLines) {
  const std::wstring text = L"Far Lanterns \u2014 \u9060\u3044\u706F\u308A \u3042\u308A\u304C\u3068\u3046 Quick 0123 gjpqy";
  const Sample samples[] = {{12, 0}, {12, 1}, {12, 2}, {12, 3}, {12, 4}, {12, 5}, {12, 6}, {12, 7},
                            {5, 2},  {8, 1},  {20, 2}, {32, 1}, {40, 7}};
  int height = 8;
  std::vector<std::pair<FontHandle, int>> lines;
  for (const auto& s : samples) {
    FontHandle f = Font::Create(s.size, s.typeface);
    ASSERT_TRUE(f);
    lines.push_back({f, height});
    height += m_fonts->GetLineHeight(f) * 3 / 2;
  }
  lines.push_back({nullptr, height});  // the default face
  height += m_fonts->GetLineHeight(nullptr) + 8;

  Image image(1100, static_cast<uint32_t>(height));
  std::fill(image.pixels.begin(), image.pixels.end(), 0xFFF4F0E8u);
  for (const auto& [font, y] : lines) m_fonts->DrawToImage(font, image, text, {8, y}, 0xFF202838u);
  EXPECT_TRUE(test_support::WritePng((OutputDir() / "font_samples.png").string(), image));

  for (const auto& [font, y] : lines) {
    const int lineHeight = m_fonts->GetLineHeight(font);
    int inked = 0;
    for (int row = std::max(0, y - 3); row < y + lineHeight; ++row)
      for (uint32_t x = 0; x < image.width; ++x) {
        if (image.pixels[row * image.width + x] == 0xFFF4F0E8u) continue;
        ASSERT_GE(row, y) << "ink above the line at " << x << "," << row;
        ++inked;
      }
    EXPECT_GT(inked, lineHeight * 20);
  }
}

TEST_F(FontFixture, AtlasPicture) {
  FontHandle f = Font::Create(20, 4);
  ASSERT_TRUE(f);
  ASSERT_TRUE(m_fonts->Prepare(f, L"The atlas: glyphs in rows, two pixels apart. \u6F22\u5B57\u304B\u306A\u30AB\u30CA 0123456789"));
  const auto atlas = m_fonts->GetAtlas(f);
  ASSERT_NE(atlas.pixels, nullptr);
  Image image(atlas.width, atlas.height);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = 0xFF000000u | atlas.pixels[i] * 0x010101u;
  EXPECT_TRUE(test_support::WritePng((OutputDir() / "font_atlas.png").string(), image));
  // Every stored glyph's box holds ink, and nothing lies outside the boxes.
  std::vector<bool> covered(image.pixels.size(), false);
  for (char16_t c : std::u16string(u"The atlas: glyphs in rows, two pixels apart. \u6F22\u5B57\u304B\u306A\u30AB\u30CA 0123456789")) {
    const Glyph g = m_fonts->GetGlyph(f, c);
    if (g.size == 0) continue;
    int ink = 0;
    for (int j = 0; j < g.height; ++j)
      for (int i = 0; i < g.width; ++i) {
        covered[(g.y + j) * atlas.width + g.x + i] = true;
        ink += atlas.pixels[(g.y + j) * atlas.width + g.x + i] != 0;
      }
    EXPECT_GT(ink, 0) << static_cast<int>(c);
  }
  for (size_t i = 0; i < covered.size(); ++i)
    if (!covered[i]) {
      ASSERT_EQ(atlas.pixels[i], 0) << "stray ink at " << i % atlas.width << "," << i / atlas.width;
    }
}
