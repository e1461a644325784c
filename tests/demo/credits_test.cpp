#include "demo/credits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// A font whose glyphs are known: every printable character has a 10-pixel advance, a left
// bearing of 2 and a top offset of 5, except the blank, which has no pixels and advances 6.
class FakeFonts : public IFont_ {
 public:
  bool Init() override { return true; }
  FontHandle LoadFont(const std::wstring&, int) override { return nullptr; }
  void Release(uint32_t) override {}
  bool RegisterFontFile(const std::wstring&) override { return true; }
  bool Prepare(const FontHandle&, const std::wstring& text) override {
    prepared.push_back(text);
    return true;
  }
  Glyph MeasureGlyph(const FontHandle& f, char16_t c) override { return GetGlyph(f, c); }
  Glyph GetGlyph(const FontHandle&, char16_t c) override {
    Glyph g;
    g.x = (c % 16) * 20;
    g.y = (c / 16) * 30;
    g.width = 8;
    g.height = 12;
    g.top = 5;
    g.bearing = 2;
    g.advance = c == u' ' ? 6 : 10;
    g.size = c == u' ' ? 0 : 96;
    return g;
  }
  TextureHandle GetTexture(const FontHandle&) override { return nullptr; }
  int GetLineHeight(const FontHandle&) override { return 40; }
  void DrawToImage(const FontHandle&, Image&, const std::wstring&, ImagePoint,
                   uint32_t) override {}

  std::vector<std::wstring> prepared;
};

struct Drawn {
  bool replaced;
  char16_t code;  // the replacement, or the glyph's own code (from its atlas place)
  double x, y;
  uint32_t color;
};

class RecordingPainter : public credits::KineticPainter {
 public:
  void DrawRegion(const TextureHandle&, const Glyph& g, double x, double y,
                  uint32_t color) override {
    drawn.push_back({false, static_cast<char16_t>(g.x / 20 + (g.y / 30) * 16), x, y, color});
  }
  void DrawCharacter(const FontHandle&, char16_t code, double x, double y,
                     uint32_t color) override {
    drawn.push_back({true, code, x, y, color});
  }
  std::vector<Drawn> drawn;
};

TEST(CreditsTest, CreditScrambleMovesLettersWithinTheirCase) {
  struct Case {
    char16_t in;
    int tick;
    char16_t out;
  };
  const Case cases[] = {
      {u'A', 0, u'N'},      // 65 mod 26 = 13
      {u'A', 35, u'X'},     // (65 + 10) mod 26 = 23
      {u'a', 0, u't'},      // 97 mod 26 = 19
      {u'C', 65090, u'P'},  // (67 + 1859 x 10) mod 26 = 15
      {u'z', 34, u's'},     // 122 mod 26 = 18: ticks below 35 add nothing
      {u':', 65090, u':'},  {u' ', 65090, u' '}, {u'"', 1000, u'"'}, {u'5', 1000, u'5'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(credits::ScrambleCreditLetter(c.in, c.tick), c.out)
        << static_cast<char>(c.in) << " at " << c.tick;
}

TEST(CreditsTest, TitleScrambleStartsTenPixelsAway) {
  struct Case {
    char16_t in;
    double shift;
    int tick;
    char16_t out;
  };
  const Case cases[] = {
      {u'X', 9.99, 75000, u'X'},  {u'X', -9.99, 75000, u'X'},  // not far enough yet
      {u'X', 10, 75000, u'O'},                                 // (88 + 1875 x 10) mod 26 = 14
      {u'X', -10, 75000, u'O'},   {u'a', 27, 75000, u'x'},     // (97 + 18750) mod 26 = 23
      {u'2', 12, 75000, u'5'},                                 // (50 + 7 x 1875) mod 10 = 5
      {u' ', 500, 75000, u' '},                                // the blank never changes
      {u'-', 500, 75000, u'x'},  // anything else becomes lower case: (45 + 18750) mod 26 = 23
  };
  for (const Case& c : cases) {
    EXPECT_EQ(credits::ScrambleTitleLetter(c.in, c.shift, c.tick), c.out)
        << static_cast<char>(c.in) << " shift " << c.shift;
  }
}

TEST(CreditsTest, CreditsTypeOneLetterAtATimeAndFadeTogether) {
  const int code = 13, music = 41;
  ASSERT_EQ(std::wstring(credits::kCodeCredit).size(), static_cast<size_t>(code));
  ASSERT_EQ(std::wstring(credits::kMusicCredit).size(), static_cast<size_t>(music));
  struct Case {
    int tick, codeLength, musicLength;
    uint32_t alpha;
  };
  const Case cases[] = {
      {65000, 0, 0, 255},   {65089, 0, 0, 255},     {65090, 1, 0, 255},
      {66170, 13, 0, 255},  {67079, 13, 0, 255},    {67080, 13, 1, 255},
      {70280, 13, 41, 255}, {70900, 13, 41, 255},   {71200, 13, 41, 128},
      {71499, 13, 41, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(credits::VisibleCreditLength(c.tick, 65000, 90, code), c.codeLength) << c.tick;
    EXPECT_EQ(credits::VisibleCreditLength(c.tick, 67000, 80, music), c.musicLength) << c.tick;
    EXPECT_EQ(credits::CreditAlpha(c.tick), c.alpha) << c.tick;
    EXPECT_TRUE(credits::CodeCreditShown(c.tick)) << c.tick;
  }
  EXPECT_FALSE(credits::CodeCreditShown(64999));
  EXPECT_FALSE(credits::MusicCreditShown(66999));
  EXPECT_TRUE(credits::MusicCreditShown(67000));
  EXPECT_FALSE(credits::CodeCreditShown(71500));
  EXPECT_FALSE(credits::MusicCreditShown(71500));
}

TEST(CreditsTest, TitleAlphaPeaksAtItsBrightestTick) {
  const std::pair<int, uint32_t> cases[] = {{74000, 250}, {74008, 250}, {74009, 249},
                                            {73991, 249}, {76249, 1},   {76250, 0},
                                            {76259, 0},   {71750, 0},   {71751, 1},
                                            {80000, 0}};
  for (const auto& [tick, alpha] : cases) EXPECT_EQ(credits::TitleAlpha(tick), alpha) << tick;
}

TEST(CreditsTest, TitleLettersBurstByTheCubeOfTheirFactor) {
  EXPECT_EQ(credits::TitleShift(0, 74500), 0.0);
  EXPECT_NEAR(credits::TitleShift(0, 75000), 0.729, 1e-12);      // (0.3 x 1.5 x 2)^3
  EXPECT_NEAR(credits::TitleShift(12, 75000), 27.0, 1e-12);       // factor 1 flies down
  EXPECT_NEAR(credits::TitleShift(1, 75000), -13.824, 1e-12);     // factor -0.8 flies up
  EXPECT_NEAR(credits::TitleShift(12, 74000), -27.0, 1e-12);      // before the burst: mirrored
  EXPECT_NEAR(credits::TitleShift(29, 75000), -1.728, 1e-12);     // the table's last entry
}

TEST(CreditsTest, TitleCallbackChangesOnlyLettersThatFlewFar) {
  const std::u16string title = u"XJV2012 Far Lanterns";
  int tick = 75000;
  std::set<int> changed;
  for (int i = 0; i < static_cast<int>(title.size()); ++i) {
    KineticTypography r;
    r.length = static_cast<int32_t>(title.size());
    r.index = i;
    r.x = 100;
    r.y = 50;
    r.color = 0xFFFFFFFFu;
    r.code = title[i];
    credits::TitleCallback(r, &tick);
    EXPECT_DOUBLE_EQ(r.y, 50 + credits::TitleShift(i, tick));
    EXPECT_EQ(r.x, 100);
    EXPECT_EQ(r.color, 0x00FFFFFFu | (credits::TitleAlpha(tick) << 24));
    if (r.code != title[i]) changed.insert(i);
  }
  // |factor| x 3 reaches the cube root of 10 (2.154) from |factor| 0.72 on; indices 7 and 11
  // are blanks and stay.
  EXPECT_EQ(changed, (std::set<int>{1, 3, 4, 5, 12, 18, 19}));
}

TEST(CreditsTest, KineticTextWalksGlyphsAndDrawsReplacementsRaised) {
  FakeFonts fonts;
  RecordingPainter painter;
  struct Replace {
    static void Callback(KineticTypography& r, const void*) {
      if (r.index == 3) r.code = u'Z';
      if (r.index == 5) r.x += 7;
    }
  };
  const std::wstring text = L"AB C\nD\x07" L"E";
  credits::DrawKineticText(fonts, painter, nullptr, text, 100, 200, 0x80FFFFFFu,
                           &Replace::Callback, nullptr);
  ASSERT_EQ(fonts.prepared.size(), 1u);
  EXPECT_EQ(fonts.prepared[0], text);
  ASSERT_EQ(painter.drawn.size(), 5u);  // the blank, the line feed and the bell draw nothing
  // A: pen plus bearing and top offset.
  EXPECT_FALSE(painter.drawn[0].replaced);
  EXPECT_EQ(painter.drawn[0].code, u'A');
  EXPECT_EQ(painter.drawn[0].x, 102);
  EXPECT_EQ(painter.drawn[0].y, 205);
  EXPECT_EQ(painter.drawn[1].x, 112);
  // C after the blank's 6 pixels, replaced: drawn as text at the box's top-left raised by the
  // top offset, since drawing text adds the new glyph's own.
  EXPECT_TRUE(painter.drawn[2].replaced);
  EXPECT_EQ(painter.drawn[2].code, u'Z');
  EXPECT_EQ(painter.drawn[2].x, 128);
  EXPECT_EQ(painter.drawn[2].y, 200);
  EXPECT_EQ(painter.drawn[2].color, 0x80FFFFFFu);
  // D on the next line, moved by the callback; the bell neither draws nor advances.
  EXPECT_EQ(painter.drawn[3].code, u'D');
  EXPECT_EQ(painter.drawn[3].x, 109);
  EXPECT_EQ(painter.drawn[3].y, 245);
  EXPECT_EQ(painter.drawn[4].code, u'E');
  EXPECT_EQ(painter.drawn[4].x, 112);
}

TEST(CreditsTest, ClosingTextsTypeScrambleAndStop) {
  FakeFonts fonts;
  RecordingPainter painter;
  credits::ClosingTexts texts;
  // No letter yet at the first credit tick.
  texts.Draw(fonts, painter, nullptr, nullptr, 65000, 65);
  EXPECT_TRUE(painter.drawn.empty());
  // One letter 90 ticks later, which is the newest and so shown scrambled.
  texts.Draw(fonts, painter, nullptr, nullptr, 65090, 65);
  ASSERT_EQ(painter.drawn.size(), 1u);
  EXPECT_TRUE(painter.drawn[0].replaced);
  EXPECT_EQ(painter.drawn[0].code, credits::ScrambleCreditLetter(u'C', 65090));
  EXPECT_EQ(painter.drawn[0].x, 92);
  EXPECT_EQ(painter.drawn[0].y, 80);
  EXPECT_EQ(painter.drawn[0].color, 0xFFFFFFFFu);
  // Both credits fading: all letters but the newest settled, the music credit from 190, 220.
  painter.drawn.clear();
  texts.Draw(fonts, painter, nullptr, nullptr, 71200, 70);
  ASSERT_FALSE(painter.drawn.empty());
  int replaced = 0;
  for (const Drawn& d : painter.drawn) {
    EXPECT_EQ(d.color >> 24, 128u);
    replaced += d.replaced;
  }
  EXPECT_EQ(replaced, 0);  // both credits end in a blank, which has no pixels
  // Gone at 71500; the title (bar 71) is drawn whole, invisible this far from its peak.
  painter.drawn.clear();
  texts.Draw(fonts, painter, nullptr, nullptr, 71500, 71);
  EXPECT_EQ(painter.drawn.size(), 18u);  // 20 characters, two blanks
  for (const Drawn& d : painter.drawn) EXPECT_EQ(d.color >> 24, 0u);
  EXPECT_EQ(fonts.prepared.back(), L"XJV2012 Far Lanterns");
}

}  // namespace
