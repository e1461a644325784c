// The font service: start-up, loading and releasing fonts with their log lines, atlas packing
// and growth, measuring, and blending text into images.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "font_fixture.h"
#include "graphics/font_text.h"
#include "image/image.h"
#include "platform/font_face.h"
#include "platform/text.h"
#include "support/temp_dir.h"

namespace {

// The default face's name in full-width characters. Opening it gives the bitmaps that both the
// default font and typeface 7 are compared with.
const wchar_t kGothic[] = L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";

// Info and Fail build a whole captured line, with level tag, UTF-8 text and newline, so that tests
// can compare lines for equality.
std::string Info(const std::wstring& s) { return "[info] " + platform::ToUtf8(s) + "\n"; }
std::string Fail(const std::wstring& s) { return "[fail] " + platform::ToUtf8(s) + "\n"; }

// A run of distinct ideographs that the engine's faces draw, enough to fill atlases.
std::wstring Ideographs(int count, wchar_t first = 0x4E00) {
  // The face is opened directly rather than through the service, so choosing characters changes
  // neither an atlas nor the rasterised count.
  auto face = platform::FontFace::Create(L"M+ 1p regular", 24);
  std::wstring s;
  // The search stops before 0x9FA0, so the result is shorter than count if the face runs out of
  // drawable characters.
  for (wchar_t c = first; static_cast<int>(s.size()) < count && c < 0x9FA0; ++c) {
    platform::GlyphMetrics gm;
    // A null buffer asks for the size alone. Zero means there is nothing to draw and kGlyphError
    // that the call failed; both are skipped.
    const uint32_t size = face->GetGlyphGray(static_cast<char16_t>(c), gm, nullptr, 0);
    if (size != 0 && size != platform::kGlyphError) s += c;
  }
  return s;
}

// The atlas bytes of a glyph's box must be the face's bitmap scaled from 0..16 to 0..255.
void ExpectAtlasHolds(const CFont::AtlasView& atlas, platform::FontFace& face, char16_t c,
                      const Glyph& g) {
  // The first call gives the byte count for the buffer, the second fills it. The count must also
  // equal the size the service stored, or the comparison below would run on a different bitmap.
  platform::GlyphMetrics gm;
  const uint32_t size = face.GetGlyphGray(c, gm, nullptr, 0);
  ASSERT_EQ(static_cast<int>(size), g.size);
  std::vector<uint8_t> gray(size);
  face.GetGlyphGray(c, gm, gray.data(), size);
  // Bitmap rows are padded to a multiple of 4 bytes: a box 13 wide has a pitch of (13 + 3) / 4 * 4
  // = 16. The atlas has no such padding within a glyph.
  const uint32_t pitch = (gm.blackBoxX + 3) / 4 * 4;
  // The scaling is integer division: level 16 gives 255, level 8 gives 127.
  for (int j = 0; j < g.height; ++j)
    for (int i = 0; i < g.width; ++i)
      ASSERT_EQ(atlas.pixels[(g.y + j) * atlas.width + g.x + i], gray[j * pitch + i] * 255 / 16)
          << "glyph " << static_cast<int>(c) << " at " << i << "," << j;
}

// The comparisons are strict, so boxes that merely touch do not overlap: one at x 0 with width 10
// and one at x 10 are apart.
bool Overlap(const Glyph& a, const Glyph& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

}  // namespace

TEST(FontStartUp, RegistersTheEightFilesThenMakesTheDefaultFont) {
  test_support::LogCapture log;
  {
    // The inner scope ends the service's life before the face is looked up again below.
    CFont fonts;
    ASSERT_TRUE(fonts.Init());
    const std::vector<std::string> expected = {
        Info(L"フォント \"engine/fonts/mplus-1p-thin.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/mplus-1p-light.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/mplus-1p-regular.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/mplus-1p-medium.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/mplus-1p-bold.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/mplus-1p-heavy.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/mplus-1p-black.ttf\" をシステムに登録しました。"),
        Info(L"フォント \"engine/fonts/umeplus-p-gothic.ttf\" をシステムに登録しました。"),
        Info(L"NULL フォント \"ＭＳ Ｐゴシック(サイズ 12)\"を準備しました。(id: 0)"),
    };
    EXPECT_EQ(log.Lines(), expected);
    // A size of 12 in the log means a line height of 24 pixels: sizes are half the pixel height.
    EXPECT_EQ(fonts.GetLineHeight(nullptr), 24);
  }
  // The service's end takes its private faces away again.
  platform::FaceLocation where;
  ASSERT_TRUE(platform::ResolveFace(L"M+ 1p bold", where));
  // The name must still resolve, but no longer to a registered face.
  EXPECT_FALSE(where.registered);
}

TEST(FontStartUp, MissingFilesAreLoggedAndSkipped) {
  // The service opens its files by paths relative to the working directory, so running it from an
  // empty folder makes all eight missing. The old directory is kept to go back to.
  const std::filesystem::path here = std::filesystem::current_path();
  const test_support::TempDir dir("plume_fonts_none");
  const std::filesystem::path empty = dir.Path();
  ASSERT_EQ(chdir(empty.c_str()), 0);
  test_support::LogCapture log;
  // The result is kept and checked only after the directory is restored; a fatal assertion in
  // between would leave the later tests running in the temporary folder.
  bool started = false;
  {
    CFont fonts;
    started = fonts.Init();
  }
  ASSERT_EQ(chdir(here.c_str()), 0);
  const auto lines = log.Lines();
  // Eight failed registrations and one line for the default font.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], Fail(L"システムに登録しようとしたフォント \"engine/fonts/mplus-1p-thin.ttf\" が見つかりませんでした。"));
  EXPECT_EQ(lines[7], Fail(L"システムに登録しようとしたフォント \"engine/fonts/umeplus-p-gothic.ttf\" が見つかりませんでした。"));
  // The default face still has the installed stand-in.
  EXPECT_TRUE(started);
  EXPECT_EQ(lines[8], Info(L"NULL フォント \"ＭＳ Ｐゴシック(サイズ 12)\"を準備しました。(id: 0)"));
}

TEST_F(FontFixture, LoadingGivesNewIdsAndReleasingLogs) {
  // LoadFont takes pixels while Font::Create takes the half-sized unit, so 30 is logged as size 15
  // and the 20 below gives a line height of 40.
  FontHandle a = m_fonts->LoadFont(L"M+ 1p light", 30);
  FontHandle b = Font::Create(20, 2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->GetId(), 1u);
  EXPECT_EQ(b->GetId(), 2u);
  EXPECT_EQ(m_fonts->GetLineHeight(b), 40);
  a.reset();
  FontHandle c = Font::Create(8, 7);
  ASSERT_TRUE(c);
  // Id 1 was released just before, yet the new font gets 3: a freed id is not handed out again. Id
  // 0 belongs to the default font.
  EXPECT_EQ(c->GetId(), 3u);
  const std::vector<std::string> expected = {
      Info(L"フォント \"M+ 1p light(サイズ 15)\" をロードしました。(id: 1)"),
      Info(L"フォント \"M+ 1p regular(サイズ 20)\" をロードしました。(id: 2)"),
      Info(L"フォント (id: 1) を破棄しました。"),
      Info(L"フォント \"UmePlus P Gothic(サイズ 8)\" をロードしました。(id: 3)"),
  };
  EXPECT_EQ(m_log.Lines(), expected);
  // The default font is no handle's to release.
  m_fonts->Release(0);
  EXPECT_EQ(m_fonts->GetLineHeight(nullptr), 24);
}

TEST_F(FontFixture, CreationFailuresLogTheFailLineAndGiveNoId) {
  // Pixel sizes are accepted from 1 to 128 and face names up to 31 UTF-16 units. The last name has
  // only 16 wide characters, but each lies outside the basic plane and takes two units, which
  // makes 32.
  struct Case {
    std::wstring face;
    int pixelSize;
  } cases[] = {
      {L"M+ 1p light", 0},
      {L"M+ 1p light", -3},
      {L"M+ 1p light", 129},
      {std::wstring(32, L'x'), 24},
      {std::wstring(16, L'\U0001D400'), 24},  // 16 characters, 32 UTF-16 units
  };
  for (const auto& c : cases) {
    m_log.Clear();
    EXPECT_FALSE(m_fonts->LoadFont(c.face, c.pixelSize));
    // The logged size is the pixel size halved towards zero, so 129 appears as 64 and -3 as -1.
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Fail(L"フォント \"" + c.face + L"(サイズ " +
                                                          std::to_wstring(c.pixelSize / 2) +
                                                          L")\" のロードに失敗しました。")});
  }
  m_log.Clear();
  // Size 70 means 140 pixels, over the limit of 128. The typeface index runs from 0 to 7, so 8 and
  // -1 are refused as well.
  EXPECT_FALSE(Font::Create(70, 1));
  EXPECT_TRUE(m_log.Contains(Fail(L"フォント \"M+ 1p light(サイズ 70)\" のロードに失敗しました。")));
  EXPECT_FALSE(Font::Create(10, 8));
  EXPECT_FALSE(Font::Create(10, -1));
  // The limits themselves are allowed; the first id is still free.
  FontHandle big = m_fonts->LoadFont(L"M+ 1p light", 128);
  // No installed face needs to bear this name: an unknown name is still loaded, and only its
  // length is limited.
  FontHandle longName = m_fonts->LoadFont(std::wstring(31, L'x'), 24);
  ASSERT_TRUE(big && longName);
  EXPECT_EQ(big->GetId(), 1u);
  EXPECT_EQ(longName->GetId(), 2u);
}

TEST_F(FontFixture, AtlasHeightFollowsThePixelSize) {
  // Each step is tried at its last size and at the first size of the next, as with 16 and 17. At
  // 16, 32, 64 and 128 pixels the atlas has room for 10, 8, 6 and 4 rows.
  const std::pair<int, uint32_t> cases[] = {{2, 160},   {16, 160},  {17, 256}, {32, 256},
                                            {33, 384},  {64, 384},  {65, 512}, {128, 512}};
  for (const auto& [size, height] : cases) {
    FontHandle f = m_fonts->LoadFont(L"M+ 1p regular", size);
    ASSERT_TRUE(f);
    EXPECT_EQ(m_fonts->GetAtlas(f).pixels, nullptr) << "no atlas before the first text";
    ASSERT_TRUE(m_fonts->Prepare(f, L"A"));
    EXPECT_EQ(m_fonts->GetAtlas(f).width, 1024u);
    EXPECT_EQ(m_fonts->GetAtlas(f).height, height) << size;
  }
}

TEST_F(FontFixture, PreparedGlyphsArePackedInRowsAndHoldTheirBitmaps) {
  FontHandle f = Font::Create(12, 2);  // 24 pixels
  ASSERT_TRUE(f);
  auto face = platform::FontFace::Create(L"M+ 1p regular", 24);
  const std::wstring text = L"Hello, \u4E16\u754C! " + Ideographs(100);
  ASSERT_TRUE(m_fonts->Prepare(f, text));
  const auto atlas = m_fonts->GetAtlas(f);
  // Holds each visible character once, in the order of first appearance, which is also the order
  // of packing. A repeated one, such as the second l in Hello, must come back as the glyph already
  // stored.
  std::vector<std::pair<char16_t, Glyph>> placed;
  for (char16_t c : FontText::ToUtf16(text)) {
    const Glyph g = m_fonts->GetGlyph(f, c);
    const Glyph m = m_fonts->MeasureGlyph(f, c);
    // Measuring agrees with what was stored, except where the glyph would go.
    EXPECT_EQ(std::make_tuple(g.width, g.height, g.top, g.size, g.advance, g.bearing),
              std::make_tuple(m.width, m.height, m.top, m.size, m.advance, m.bearing));
    // A space has an advance but no bitmap, so it takes no room in the atlas and is left out of
    // the packing checks.
    if (c == u' ') {
      EXPECT_EQ(g.size, 0);
      EXPECT_GT(g.advance, 0);
      continue;
    }
    ASSERT_GT(g.size, 0);
    // Top is the box's offset from its line top, so y - top gives the row: a glyph with top 5
    // stored at y 29 is in the row that starts at 24.
    EXPECT_EQ((g.y - g.top) % 24, 0) << "box tops sit at the row's line top plus the offset";
    EXPECT_LE(g.x + g.width, 1024);
    ExpectAtlasHolds(atlas, *face, c, g);
    if (std::none_of(placed.begin(), placed.end(), [&](auto& p) { return p.first == c; }))
      placed.push_back({c, g});
  }
  // Neighbours in a row are two pixels apart; rows start at the left edge.
  EXPECT_EQ(placed.front().second.x, 0);
  for (size_t i = 1; i < placed.size(); ++i) {
    const Glyph& p = placed[i - 1].second;
    const Glyph& g = placed[i].second;
    if (g.y - g.top == p.y - p.top) {
      EXPECT_EQ(g.x, p.x + p.width + 2);
    } else {
      // A row ends only when the next box, its width rounded up to 4, would cross the edge.
      EXPECT_EQ(g.y - g.top, p.y - p.top + 24);
      EXPECT_EQ(g.x, 0);
      // The rounding can end a row early: after a box ending at 1000, one 21 wide would fit
      // exactly at 1002 to 1023, but counts as 24 and reaches 1026, so it starts a new row.
      EXPECT_GT(p.x + p.width + 2 + (g.width + 3) / 4 * 4, 1024);
    }
    for (size_t k = 0; k < i; ++k) EXPECT_FALSE(Overlap(placed[k].second, g));
  }
  EXPECT_GT(placed.back().second.y - placed.back().second.top, 0) << "100 ideographs need a second row";
}

TEST_F(FontFixture, FullAtlasGrowsByHalfAndRasterisesTheTextAgain) {
  FontHandle f = Font::Create(16, 1);  // 32 pixels: 1024 x 256
  ASSERT_TRUE(f);
  ASSERT_TRUE(m_fonts->Prepare(f, L"xyz"));
  // The count runs on over the service's life, so only the difference from here belongs to the
  // next Prepare.
  const uint64_t before = m_fonts->GetRasterisedCount();
  m_log.Clear();
  // The A comes first so that its place shows that packing starts again at the top left corner
  // after the growth.
  const std::wstring text = L"A" + Ideographs(560);
  ASSERT_TRUE(m_fonts->Prepare(f, text));
  EXPECT_EQ(m_log.Lines(),
            std::vector<std::string>{Info(L"フォント (id: 1) のテクスチャサイズを (1024x256) から (1024x384に拡張しました。")});
  const auto atlas = m_fonts->GetAtlas(f);
  EXPECT_EQ(atlas.width, 1024u);
  EXPECT_EQ(atlas.height, 384u);
  // Glyphs placed before the growth are rasterised again; those not in this text are gone.
  const uint64_t rasterised = m_fonts->GetRasterisedCount() - before;
  // The text has 561 glyphs, the A and 560 ideographs. Those placed before the atlas filled up are
  // drawn twice, so the count exceeds 561; the rest are drawn once, so it stays below 1122. If 300
  // had been placed, it would be 861.
  EXPECT_GT(rasterised, 561u);
  EXPECT_LT(rasterised, 2 * 561u);
  // An empty Glyph means not stored. The x came from the earlier text and is not in this one, so
  // growing dropped it; a caller has to prepare such characters again.
  EXPECT_EQ(m_fonts->GetGlyph(f, u'x'), Glyph());
  EXPECT_EQ(m_fonts->GetGlyph(f, u'A').x, 0);
  EXPECT_EQ(m_fonts->GetGlyph(f, u'A').y, m_fonts->GetGlyph(f, u'A').top);
  auto face = platform::FontFace::Create(L"M+ 1p light", 32);
  int lowestLine = 0;
  for (char16_t c : FontText::ToUtf16(text)) {
    const Glyph g = m_fonts->GetGlyph(f, c);
    ASSERT_GT(g.size, 0);
    ASSERT_LE(g.y + g.height, 384);
    // Remembers the line top of the lowest row in use, which has to put its baseline below the old
    // height of 256.
    lowestLine = std::max(lowestLine, g.y - g.top);
    ExpectAtlasHolds(atlas, *face, c, g);
  }
  EXPECT_GT(lowestLine + m_fonts->GetMetrics(f)->ascent, 256) << "the text needed the grown part";
  // A text a little over twice as long grows it twice more, each growth with its line.
  m_log.Clear();
  ASSERT_TRUE(m_fonts->Prepare(f, Ideographs(1250, 0x5000)));
  // Each growth multiplies the height by one and a half: 384 becomes 576, then 864. The width
  // stays at 1024.
  EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{
                               Info(L"フォント (id: 1) のテクスチャサイズを (1024x384) から (1024x576に拡張しました。"),
                               Info(L"フォント (id: 1) のテクスチャサイズを (1024x576) から (1024x864に拡張しました。")}));
}

TEST_F(FontFixture, ADescenderBelowTheLastRowGrowsTheAtlas) {
  // The default face's stand-in draws a 'g' deeper than its cell: at 32 pixels the last row
  // of a 256-pixel atlas has its line top at 224 and the 'g' would end at 260.
  FontHandle f = Font::Create(16, 7);
  ASSERT_TRUE(f);
  const Glyph measured = m_fonts->MeasureGlyph(f, u'g');
  // Guards the premise: with a face whose g stayed within 32 pixels, the last row would hold it
  // and no growth would follow.
  ASSERT_GT(224 + measured.top + measured.height, 256) << "the face no longer shows the case";
  const std::wstring fill = Ideographs(600);
  size_t used = 0;
  // Characters are prepared one at a time so that the loop can stop at the first one placed in the
  // last row, at 7 * 32 = 224. That row still has room to the right, so only the depth of the g
  // can force the growth.
  for (; used < fill.size(); ++used) {
    ASSERT_TRUE(m_fonts->Prepare(f, fill.substr(used, 1)));
    const Glyph g = m_fonts->GetGlyph(f, static_cast<char16_t>(fill[used]));
    if (g.y - g.top == 224) break;
  }
  ASSERT_LT(used, fill.size()) << "never reached the last row";
  m_log.Clear();
  ASSERT_TRUE(m_fonts->Prepare(f, L"g"));
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Info(L"フォント (id: 1) のテクスチャサイズを (1024x256) から (1024x384に拡張しました。")});
  const Glyph g = m_fonts->GetGlyph(f, u'g');
  auto face = platform::FontFace::Create(kGothic, 32);
  // After the growth the g must be stored whole, with its lowest rows not cut off.
  ExpectAtlasHolds(m_fonts->GetAtlas(f), *face, u'g', g);
}

TEST_F(FontFixture, GlyphsRisingAboveTheCellKeepTheText) {
  // The default face's stand-in draws accented capitals above its cell; as the atlas's first
  // glyph such a box would start above the atlas.
  const std::wstring first = L"\u00C5ngstr\u00F6m";  // Ångström
  // A negative top means that the box starts above the line top, which in the first row would be a
  // negative y in the atlas.
  ASSERT_LT(m_fonts->MeasureGlyph(nullptr, u'\u00C5').top, 0) << "the face no longer shows the case";
  ASSERT_TRUE(m_fonts->Prepare(nullptr, first));
  // Over several rows, boxes that rise above their row must not cover the descenders of
  // the row above either.
  auto face = platform::FontFace::Create(kGothic, 24);
  std::wstring rows;
  // Every accepted ideograph adds ten characters, nine repeated letters and itself, so 150 of them
  // fill the 1500. The repeated letters are stored once; the changing ideograph is what fills the
  // rows.
  for (wchar_t c = 0x4E00; rows.size() < 1500; ++c) {
    platform::GlyphMetrics gm;
    const uint32_t size = face->GetGlyphGray(static_cast<char16_t>(c), gm, nullptr, 0);
    if (size != 0 && size != platform::kGlyphError)
      rows += std::wstring(L"gjpqy\u00C5\u00C9\u00D6\u00DC") + c;
  }
  ASSERT_TRUE(m_fonts->Prepare(nullptr, rows));
  std::vector<Glyph> placed;
  // The first text is checked again too. Its n, s and t are not in the second text, so they would
  // be missing if the second Prepare had started the atlas over.
  for (char16_t c : FontText::ToUtf16(first + rows)) {
    const Glyph g = m_fonts->GetGlyph(nullptr, c);
    ASSERT_GT(g.size, 0) << static_cast<int>(c);
    ExpectAtlasHolds(m_fonts->GetAtlas(nullptr), *face, c, g);
    // Repeated characters return an equal Glyph, position included. Keeping one of each prevents a
    // box from being reported as overlapping itself.
    if (std::find(placed.begin(), placed.end(), g) == placed.end()) placed.push_back(g);
  }
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t k = 0; k < i; ++k) EXPECT_FALSE(Overlap(placed[k], placed[i])) << k << " " << i;
  EXPECT_GT(std::max_element(placed.begin(), placed.end(), [](const Glyph& a, const Glyph& b) {
              return a.y < b.y;
            })->y, 3 * 24) << "the text takes several rows";
}

TEST_F(FontFixture, FlatBottomedLettersSitOnTheBaseline) {
  for (int typeface = 0; typeface < 8; ++typeface)
    for (int size : {6, 12, 20, 40}) {
      FontHandle f = Font::Create(size, typeface);
      ASSERT_TRUE(f);
      const int ascent = m_fonts->GetMetrics(f)->ascent;
      // The largest size, 40, has a cell of 80 pixels, so with the text at y 5 its line ends at
      // 85, inside the 120 rows.
      Image image(400, 120);
      std::fill(image.pixels.begin(), image.pixels.end(), 0xFF000000u);
      m_fonts->DrawToImage(f, image, L"HTEL", {3, 5}, 0xFFFFFFFFu);
      // These starting values make a picture without ink fail, since a bottom of -1 lies above any
      // baseline.
      int top = INT_MAX, bottom = -1;
      for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 400; ++x)
          if (image.pixels[y * 400 + x] != 0xFF000000u) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      // The last inked row is the one above the baseline (an antialiased edge may add one).
      EXPECT_GE(bottom, 5 + ascent - 1) << typeface << " size " << size;
      EXPECT_LE(bottom, 5 + ascent) << typeface << " size " << size;
      EXPECT_GE(top, 5) << typeface << " size " << size;
      // Capitals fill most of the height above the baseline, less than all of it.
      EXPECT_GT(bottom - top + 1, ascent / 2) << typeface << " size " << size;
    }
}

TEST_F(FontFixture, DrawWalksLinesAndSkipsControlCodes) {
  FontHandle f = Font::Create(16, 4);
  ASSERT_TRUE(f);
  struct Visit {
    double x, y;
    Glyph g;
  };
  // Records what ForEachGlyph passes on for each drawn glyph: the pen plus the bearing as x, the
  // line top plus the glyph's top as y.
  auto walk = [&](const std::wstring& text, TextPosition at) {
    std::vector<Visit> v;
    FontText::ForEachGlyph(*m_fonts, f, text, at, [&](const Glyph& g, double x, double y) { v.push_back({x, y, g}); });
    return v;
  };
  const int line = m_fonts->GetLineHeight(f);
  ASSERT_EQ(line, 32);
  // The half pixel in the starting x must come through unrounded, on the second line as well.
  const auto ab = walk(L"A\nB", {100.5, 40});
  ASSERT_EQ(ab.size(), 2u);
  EXPECT_EQ(ab[0].x, 100.5 + ab[0].g.bearing);
  EXPECT_EQ(ab[0].y, 40 + ab[0].g.top);
  EXPECT_EQ(ab[1].x, 100.5 + ab[1].g.bearing) << "back at the starting x";
  EXPECT_EQ(ab[1].y, 40 + line + ab[1].g.top) << "one line lower";

  const auto plain = walk(L"AB C", {0, 0});
  // The literal is split after \x1f because C is a hex digit and would otherwise become part of
  // the escape.
  const auto controls = walk(L"A\x01\tB\r \x1f" L"C\x07", {0, 0});
  ASSERT_EQ(plain.size(), 3u) << "the space draws nothing";
  ASSERT_EQ(controls.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(controls[i].x, plain[i].x);
    EXPECT_EQ(controls[i].y, plain[i].y);
  }
  // The space gives no visit but still moves the pen, so its advance is part of the position of C.
  EXPECT_EQ(plain[2].x, plain[0].g.advance + plain[1].g.advance + m_fonts->GetGlyph(f, u' ').advance +
                            plain[2].g.bearing);
}

TEST_F(FontFixture, MeasureCountsTheLastLineAndTouchesNoAtlas) {
  FontHandle f = Font::Create(20, 2);
  ASSERT_TRUE(f);
  const TextRect second = Font::Measure(f, L"Wide first line\nab");
  const TextRect alone = Font::Measure(f, L"ab");
  // The width is that of the last line, not of the widest one.
  EXPECT_EQ(second.width, alone.width);
  EXPECT_EQ(alone.width, m_fonts->MeasureGlyph(f, u'a').advance + m_fonts->MeasureGlyph(f, u'b').advance);
  // One line break adds a line height of 40; what remains is the larger of the two heights
  // measured separately.
  EXPECT_EQ(second.height - 40, std::max(alone.height, Font::Measure(f, L"Wide first line").height));
  const Glyph b = m_fonts->MeasureGlyph(f, u'b');
  EXPECT_EQ(alone.x, 0);
  EXPECT_EQ(alone.y, std::min(b.top, m_fonts->MeasureGlyph(f, u'a').top));
  // The height runs from the line top to the lowest box edge, not from the top of the ink.
  EXPECT_EQ(alone.height, b.top + b.height);

  // Control codes neither count nor advance.
  const TextRect controls = Font::Measure(f, L"a\x01\x1b[b\t");
  // The bracket is a visible character, so after dropping the control codes a[b remains.
  const TextRect same = Font::Measure(f, L"a[b");
  EXPECT_EQ(std::make_tuple(controls.x, controls.y, controls.width, controls.height),
            std::make_tuple(same.x, same.y, same.width, same.height));

  // With no glyph to lower it, y keeps its starting value of 99999; a caller has to expect that
  // for empty text. Two breaks alone still count as 2 * 40 = 80 in height.
  const TextRect none = Font::Measure(f, L"");
  EXPECT_EQ(std::make_tuple(none.y, none.width, none.height), std::make_tuple(99999, 0, 0));
  const TextRect twoBreaks = Font::Measure(f, L"\n\n");
  EXPECT_EQ(std::make_tuple(twoBreaks.y, twoBreaks.width, twoBreaks.height), std::make_tuple(99999, 0, 80));

  // Everything so far only measured, so no atlas exists and the a is not stored.
  EXPECT_EQ(m_fonts->GetAtlas(f).pixels, nullptr);
  EXPECT_EQ(m_fonts->GetGlyph(f, u'a'), Glyph());
}

TEST_F(FontFixture, DrawToImageBlendsTheBitmapIntoThePixels) {
  FontHandle f = Font::Create(12, 4);
  ASSERT_TRUE(f);
  auto face = platform::FontFace::Create(L"M+ 1p bold", 24);
  const int ascent = face->Metrics().ascent;
  platform::GlyphMetrics gm;
  const uint32_t size = face->GetGlyphGray(u'A', gm, nullptr, 0);
  std::vector<uint8_t> gray(size);
  face->GetGlyphGray(u'A', gm, gray.data(), size);
  const uint32_t pitch = (gm.blackBoxX + 3) / 4 * 4;

  // The colours cover an opaque one, a translucent one and one with zero alpha. The last position
  // starts the box nine columns left of the image, so clipping must drop those columns and show
  // column 9 at x 0.
  struct Case {
    uint32_t color;
    ImagePoint at;
  } cases[] = {{0xFFFFC000u, {5, 3}}, {0x80FF8040u, {7, 1}}, {0x00FFFFFFu, {0, 0}}, {0xC0102030u, {-9, -12}}};
  // The background's alpha is 0x10, so a pixel that blending has touched can be told from one left
  // alone.
  const uint32_t background = 0x10204060u;
  for (const auto& c : cases) {
    Image image(40, 32);
    std::fill(image.pixels.begin(), image.pixels.end(), background);
    m_fonts->DrawToImage(f, image, L"A", c.at, c.color);
    // The first glyph of a line starts its box at the position.
    const int left = c.at.x, top = c.at.y + ascent - gm.originY;
    const double alpha = (c.color >> 24) / 255.0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint32_t got = image.pixels[y * 40 + x];
        const int i = x - left, j = y - top;
        // Outside the glyph's box even the alpha byte must be unchanged. Inside it, alpha becomes
        // 255 even where the glyph or the colour contributes nothing.
        if (i < 0 || j < 0 || i >= static_cast<int>(gm.blackBoxX) || j >= static_cast<int>(gm.blackBoxY)) {
          ASSERT_EQ(got, background) << x << "," << y;
          continue;
        }
        const int v = gray[j * pitch + i];
        // Coverage is scaled with integer division first, as in the atlas, and then multiplied by
        // the colour's alpha. Level 8 under alpha 0x80 gives 127 / 255 * 128 / 255, about 0.25.
        const double a = (v * 255 / 16) / 255.0 * alpha;
        uint32_t want = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
          const double old = ((background >> (8 * k)) & 0xFF) / 255.0;
          const double col = ((c.color >> (8 * k)) & 0xFF) / 255.0;
          // Rounding is to the nearest value: red 0x20 under a full-coverage 0xFF at alpha 0x80
          // gives 143.9 and so 144.
          want |= static_cast<uint32_t>(std::lround((old * (1 - a) + col * a) * 255)) << (8 * k);
        }
        ASSERT_EQ(got, want) << std::hex << c.color << std::dec << " at " << x << "," << y;
        if (v == 16 && (c.color >> 24) == 0xFF) {
          ASSERT_EQ(got, c.color | 0xFF000000u);
        }
        if (v == 0) {
          ASSERT_EQ(got, background | 0xFF000000u) << "only the alpha byte changes";
        }
      }
  }
}

TEST_F(FontFixture, DrawToImageMovesByLineAndAdvance) {
  FontHandle f = Font::Create(10, 2);
  ASSERT_TRUE(f);
  const int line = m_fonts->GetLineHeight(f);
  const int advance = m_fonts->MeasureGlyph(f, u'H').advance;
  const int space = m_fonts->MeasureGlyph(f, u' ').advance;
  auto draw = [&](const std::wstring& text) {
    Image image(120, 70);
    std::fill(image.pixels.begin(), image.pixels.end(), 0xFF000000u);
    m_fonts->DrawToImage(f, image, text, {4, 2}, 0xFFFFFFFFu);
    return image;
  };
  auto shifted = [&](const Image& a, const Image& b, int dx, int dy) {
    // b equals a moved by (dx, dy), compared where both are inside.
    for (int y = 0; y + dy < 70; ++y)
      for (int x = 0; x + dx < 120; ++x)
        if (a.pixels[y * 120 + x] != b.pixels[(y + dy) * 120 + x + dx]) return false;
    return true;
  };
  const Image one = draw(L"H");
  const Image below = draw(L"\nH");
  const Image right = draw(L" \x01H");
  // Shows that the H leaves ink at all; with blank pictures the shifted comparisons below would
  // hold for any distance.
  EXPECT_NE(one.pixels, draw(L"").pixels);
  EXPECT_TRUE(shifted(one, below, 0, line));
  // After a space the pen is no longer at the start, so the glyph keeps its bearing.
  const int bearing = m_fonts->MeasureGlyph(f, u'H').bearing;
  // The first glyph of a line has its bearing taken away. With a bearing of 2 and a space of 7,
  // the H therefore moves by 9 pixels, not 7.
  EXPECT_TRUE(shifted(one, right, space + bearing, 0));
  // The second glyph of a line lands one advance after the first; both keep their shapes.
  const Image pair = draw(L"HH");
  // Blanking the columns up to 4 + advance removes the first H, so what is left can be compared
  // with the single H moved by one advance.
  Image second = pair;
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 4 + advance; ++x) second.pixels[y * 120 + x] = 0xFF000000u;
  EXPECT_TRUE(shifted(one, second, advance, 0));
}

TEST_F(FontFixture, HandlesMayOutliveTheService) {
  FontHandle f = Font::Create(10, 3);
  ASSERT_TRUE(f);
  // Destroys the service while f is still held. The log is cleared afterwards, so that only a line
  // written by releasing f could fail the test.
  m_slot->m_font.reset();
  m_log.Clear();
  f.reset();  // nothing to call back into
  EXPECT_TRUE(m_log.Lines().empty());
}
