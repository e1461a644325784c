// The platform font layer: private registration, face lookup through the substitution table,
// cell metrics and 17-level glyph bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>

#include "platform/font_face.h"
#include "platform/text.h"

namespace {

// Full-width letters and katakana, escaped so the source's encoding cannot alter them. The table
// below expects this name to resolve to the same file as "UmePlus P Gothic".
const wchar_t kGothic[] = L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";

// `requested` is the face name given to the lookup. `fileEnd` is the whole relative path, used for
// registration and compared in full with the file found, so the tests must run from the directory
// that holds `engine`.
struct StagedFace {
  const wchar_t* requested;
  const char* fileEnd;
};

// The last two rows share one file: the first is reached through the substitution table, the
// second by the family's own name.
const StagedFace kStaged[] = {
    {L"M+ 1p thin", "engine/fonts/mplus-1p-thin.ttf"},
    {L"M+ 1p light", "engine/fonts/mplus-1p-light.ttf"},
    {L"M+ 1p regular", "engine/fonts/mplus-1p-regular.ttf"},
    {L"M+ 1p medium", "engine/fonts/mplus-1p-medium.ttf"},
    {L"M+ 1p bold", "engine/fonts/mplus-1p-bold.ttf"},
    {L"M+ 1p heavy", "engine/fonts/mplus-1p-heavy.ttf"},
    {L"M+ 1p black", "engine/fonts/mplus-1p-black.ttf"},
    {kGothic, "engine/fonts/umeplus-p-gothic.ttf"},
    {L"UmePlus P Gothic", "engine/fonts/umeplus-p-gothic.ttf"},
};

// Widens byte by byte without decoding, so it is right for ASCII paths only.
std::wstring Widen(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

// Registers the staged files for one test and removes them again.
class Registered : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : kStaged) {
      // The previous row has already registered this file. Registrations are counted, so SetUp and
      // TearDown must skip the same row, or a count would be left over for later tests.
      if (std::wstring(f.requested) == L"UmePlus P Gothic") continue;
      ASSERT_TRUE(platform::AddPrivateFontFile(Widen(f.fileEnd))) << f.fileEnd;
    }
  }
  void TearDown() override {
    for (const auto& f : kStaged) {
      if (std::wstring(f.requested) == L"UmePlus P Gothic") continue;
      // EXPECT, not ASSERT, so that one failed removal does not keep the remaining files
      // registered.
      EXPECT_TRUE(platform::RemovePrivateFontFile(Widen(f.fileEnd)));
    }
  }
};

// Adds up the grey values (0 to 16 per pixel) of all glyphs in the text. Each glyph is asked for
// twice: without a buffer for its size, then with one for its pixels.
uint64_t Ink(platform::FontFace& face, const std::u16string& text) {
  uint64_t sum = 0;
  for (char16_t c : text) {
    platform::GlyphMetrics gm;
    const uint32_t size = face.GetGlyphGray(c, gm, nullptr, 0);
    std::vector<uint8_t> gray(size);
    if (size == 0 || size == platform::kGlyphError) continue;
    face.GetGlyphGray(c, gm, gray.data(), size);
    // Starting from `sum` carries the total across glyphs and makes the addition 64-bit.
    sum = std::accumulate(gray.begin(), gray.end(), sum);
  }
  return sum;
}

}  // namespace

TEST_F(Registered, EveryEngineFaceNameResolvesToItsStagedFile) {
  for (const auto& f : kStaged) {
    platform::FaceLocation where;
    ASSERT_TRUE(platform::ResolveFace(f.requested, where));
    EXPECT_TRUE(where.registered);
    EXPECT_EQ(where.file, f.fileEnd);
  }
  // Requests ignore ASCII case, as the system's mapper does.
  platform::FaceLocation where;
  ASSERT_TRUE(platform::ResolveFace(L"m+ 1P BOLD", where));
  EXPECT_EQ(where.file, "engine/fonts/mplus-1p-bold.ttf");
}

// Uses no fixture and relies on earlier tests having removed their registrations.
TEST(FontRegistry, UnregisteredNamesGoToTheSystemConfiguration) {
  // With nothing registered, the default face still finds its installed stand-in.
  platform::FaceLocation where;
  ASSERT_TRUE(platform::ResolveFace(kGothic, where));
  EXPECT_FALSE(where.registered);
  EXPECT_EQ(where.familyName, L"UmePlus P Gothic");
  // An unknown face gets the configuration's best match instead of nothing.
  ASSERT_TRUE(platform::ResolveFace(L"No Such Face At All", where));
  EXPECT_FALSE(where.registered);
  EXPECT_FALSE(where.file.empty());
}

TEST(FontRegistry, RegistrationNeedsAReadableFontFileAndCounts) {
  // The stream below lives in its own braces, so the text is flushed and closed before the
  // registry opens the file.
  const std::wstring notFont = L"font_registry_not_a_font.ttf";
  { std::ofstream(platform::ToUtf8(notFont)) << "plain text, no font"; }
  struct Case {
    std::wstring path;
    bool ok;
  } cases[] = {{L"engine/fonts/no-such-file.ttf", false}, {notFont, false}, {L"", false},
               {L"engine/fonts/mplus-1p-thin.ttf", true}};
  // The last case succeeds and stays registered: it is the first of the two registrations counted
  // below.
  for (const auto& c : cases) EXPECT_EQ(platform::AddPrivateFontFile(c.path), c.ok) << platform::ToUtf8(c.path);
  std::remove(platform::ToUtf8(notFont).c_str());

  // Two registrations need two removals.
  ASSERT_TRUE(platform::AddPrivateFontFile(L"engine/fonts/mplus-1p-thin.ttf"));
  // Count 2 to 1: the face must still resolve as registered.
  EXPECT_TRUE(platform::RemovePrivateFontFile(L"engine/fonts/mplus-1p-thin.ttf"));
  platform::FaceLocation where;
  ASSERT_TRUE(platform::ResolveFace(L"M+ 1p thin", where));
  EXPECT_TRUE(where.registered);
  // Count 1 to 0: the name still resolves, but no longer to a registered file. A further removal
  // returns false.
  EXPECT_TRUE(platform::RemovePrivateFontFile(L"engine/fonts/mplus-1p-thin.ttf"));
  ASSERT_TRUE(platform::ResolveFace(L"M+ 1p thin", where));
  EXPECT_FALSE(where.registered);
  EXPECT_FALSE(platform::RemovePrivateFontFile(L"engine/fonts/mplus-1p-thin.ttf"));
}

TEST_F(Registered, CellHeightIsAscentPlusDescent) {
  for (const wchar_t* name : {L"M+ 1p regular", kGothic}) {
    for (int size : {1, 7, 16, 24, 33, 64, 128}) {
      auto face = platform::FontFace::Create(name, size);
      ASSERT_TRUE(face);
      const auto& m = face->Metrics();
      EXPECT_EQ(m.height, size);
      EXPECT_EQ(m.ascent + m.descent, size);
      // Ascent > descent > 0 in whole pixels needs a sum of at least 3, so size 1 could not pass.
      if (size >= 16) {
        EXPECT_GT(m.ascent, m.descent);
        EXPECT_GT(m.descent, 0);
      }
    }
  }
  EXPECT_FALSE(platform::FontFace::Create(L"M+ 1p regular", 0));
  EXPECT_FALSE(platform::FontFace::Create(L"M+ 1p regular", -5));
}

TEST_F(Registered, GlyphBitmapsHaveSeventeenLevelsAndPaddedRows) {
  auto face = platform::FontFace::Create(L"M+ 1p regular", 48);
  ASSERT_TRUE(face);
  const int ascent = face->Metrics().ascent;
  for (char16_t c : std::u16string(u"AgWi.\u3042\u6F22")) {
    platform::GlyphMetrics gm;
    const uint32_t size = face->GetGlyphGray(c, gm, nullptr, 0);
    ASSERT_NE(size, 0u);
    ASSERT_NE(size, platform::kGlyphError);
    // Rows are padded to a multiple of 4 bytes: a width of 21 gives 24 / 4 * 4 = 24, and a width
    // of 24 stays 24.
    const uint32_t pitch = (gm.blackBoxX + 3) / 4 * 4;
    EXPECT_EQ(size, pitch * gm.blackBoxY);
    // 0xEE is above 16, so a byte left unwritten inside the bitmap fails the level check too,
    // while the 8 extra bytes reveal an overrun.
    std::vector<uint8_t> gray(size + 8, 0xEE);
    ASSERT_EQ(face->GetGlyphGray(c, gm, gray.data(), size), size);
    EXPECT_EQ(gray[size], 0xEE) << "wrote past the bitmap";
    int full = 0, partial = 0;
    for (uint32_t j = 0; j < gm.blackBoxY; ++j)
      for (uint32_t i = 0; i < pitch; ++i) {
        const uint8_t v = gray[j * pitch + i];
        ASSERT_LE(v, 16);
        if (i >= gm.blackBoxX) {
          EXPECT_EQ(v, 0) << "padding must be blank";
        }
        full += v == 16;
        partial += v > 0 && v < 16;
      }
    EXPECT_GT(full, 0) << "a 48-pixel glyph has solid pixels";
    EXPECT_GT(partial, 0) << "and grey edges";
    // Every box lies within the cell (the line's top to its bottom) and advances the pen.
    EXPECT_LE(gm.originY, ascent);
    // `ascent - originY` is the box's top measured down from the cell's top; adding the height
    // gives its bottom. With ascent 40, originY 35 and height 37 that is 5 and 42, within 48. The
    // cast keeps the sum signed, as an unsigned one could never be below 0.
    EXPECT_GE(ascent - gm.originY + static_cast<int>(gm.blackBoxY), 0);
    EXPECT_LE(ascent - gm.originY + static_cast<int>(gm.blackBoxY), 48);
    EXPECT_GT(gm.cellIncX, 0);
  }
  // The baseline: a capital sits on it, a descender goes below it.
  platform::GlyphMetrics cap, desc;
  face->GetGlyphGray(u'H', cap, nullptr, 0);
  face->GetGlyphGray(u'g', desc, nullptr, 0);
  // originY counts rows above the baseline, so equal height means nothing hangs below. A height of
  // 34 with originY 25 would put 9 rows under it.
  EXPECT_EQ(static_cast<int>(cap.blackBoxY), cap.originY);
  EXPECT_GT(static_cast<int>(desc.blackBoxY), desc.originY);
}

TEST_F(Registered, SpaceHasNoPixelsButAdvances) {
  auto face = platform::FontFace::Create(kGothic, 24);
  ASSERT_TRUE(face);
  platform::GlyphMetrics gm;
  // Size 0 means a blank glyph, not an error, and the metrics are still filled in.
  EXPECT_EQ(face->GetGlyphGray(u' ', gm, nullptr, 0), 0u);
  EXPECT_GT(gm.cellIncX, 0);
  EXPECT_EQ(face->GetGlyphGray(u'\u3000', gm, nullptr, 0), 0u);  // ideographic space
  EXPECT_GE(gm.cellIncX, 20);
}

TEST_F(Registered, HeavierFacesPutMoreInk) {
  const std::u16string text = u"Far Lanterns \u6F22\u5B57";
  uint64_t previous = 0;
  // The order matters: each face is compared with the one before it, at the same size and text, so
  // a new weight must go in its place from light to heavy.
  for (const wchar_t* name : {L"M+ 1p thin", L"M+ 1p light", L"M+ 1p regular", L"M+ 1p medium",
                              L"M+ 1p bold", L"M+ 1p heavy", L"M+ 1p black"}) {
    auto face = platform::FontFace::Create(name, 40);
    ASSERT_TRUE(face);
    const uint64_t ink = Ink(*face, text);
    EXPECT_GT(ink, previous) << platform::ToUtf8(name);
    previous = ink;
  }
}
