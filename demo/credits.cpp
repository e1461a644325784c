/*
 * Draws the closing credits and title as functions of the tick alone: typed length, transparency,
 * displacement and scrambling are computed afresh for each frame, so starting at a later bar gives
 * the same picture as playing up to it. ClosingTexts::Draw picks the texts due at the tick and
 * hands each to DrawKineticText, which lays out the characters and passes each one with pixels to
 * a callback. The callback alters the record, and a KineticPainter draws the result.
 */
#include "demo/credits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace credits {

// The blank at the end of both credits matters: once a credit is fully typed, the blank is its
// newest character, and a blank is not scrambled, so the flicker stops.
const wchar_t kCodeCredit[] = L"Code: Orvand ";
const wchar_t kMusicCredit[] = L"Music: Vellum Free Music \"Kestrel Drift\" ";
// Its 20 characters, blanks included, each use one entry of kTitleFactors by index.
const wchar_t kTitle[] = L"XJV2012 Far Lanterns";

namespace {

// Typing ends well before the fade at 70900: 13 characters x 90 ticks finish at 66170, and 41 x 80
// at 70280.
constexpr int kCodeStart = 65000, kCodeTicksPerChar = 90;
constexpr int kMusicStart = 67000, kMusicTicksPerChar = 80;
constexpr int kCreditsEnd = 71500;  // both credits are gone from here on
constexpr int kTitleBrightest = 74000;
constexpr int kTitleBurst = 74500;  // the letters pass their places here and fly apart

// How far each title letter flies, and which way (negative: up).
constexpr double kTitleFactors[30] = {0.3,  -0.8, 0.5,  0.9,  -0.8, 0.8,  -0.6, -0.8, -0.5, 0.6,
                                      -0.25, -0.9, 1,    0.6,  -0.4, 0.4,  -0.5, -0.6, -1,   0.8,
                                      -0.5, -0.5, 0.3,  0.7,  -0.5, 0.7,  -0.4, -0.9, -0.7, -0.4};

// Remainder that is never negative for a positive m, unlike %: for -3 and 26, % gives -3, then -3
// + 26 = 23.
int Mod(long long value, int m) { return static_cast<int>(((value % m) + m) % m); }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Replaces the alpha byte and keeps the colour; it does not multiply the two alphas.
uint32_t WithAlpha(uint32_t color, uint32_t alpha) { return (alpha << 24) | (color & 0x00FFFFFFu); }

size_t Length(const wchar_t* text) { return std::char_traits<wchar_t>::length(text); }

}  // namespace

// The remainder is taken of the character code itself, not of the place in the alphabet. At tick
// 65090, 'C' (67) gives 67 + 1859 x 10 = 18657, which leaves 15 modulo 26, so 'P' is shown. Steps
// of 10 reach 13 different letters before they repeat.
char16_t ScrambleCreditLetter(char16_t ch, int tick) {
  if (!IsUpper(ch) && !IsLower(ch)) return ch;
  const int k = Mod(static_cast<long long>(ch) + static_cast<long long>(tick / 35) * 10, 26);
  return static_cast<char16_t>((IsUpper(ch) ? u'A' : u'a') + k);
}

char16_t ScrambleTitleLetter(char16_t ch, double shift, int tick) {
  // Within 10 pixels of its place a letter shows its true form, so the title can be read while the
  // letters pass through.
  if (ch == u' ' || std::fabs(shift) < 10) return ch;
  const long long v = tick / 40;
  // Steps of 7 reach all ten digits, as 7 and 10 share no factor. '2' (50) at tick 75000 gives 50
  // + 7 x 1875 = 13175, so '5' is shown.
  if (IsDigit(ch)) return static_cast<char16_t>(u'0' + Mod(ch + 7 * v, 10));
  const int k = Mod(ch + 10 * v, 26);
  return static_cast<char16_t>((IsUpper(ch) ? u'A' : u'a') + k);
}

// The first character appears one interval after the start: with 65000 and 90, tick 65089 still
// gives 0 and 65090 gives 1. perCharTicks must not be 0.
int VisibleCreditLength(int tick, int startTick, int perCharTicks, int length) {
  if (tick < startTick) return 0;
  return std::min((tick - startTick) / perCharTicks, length);
}

// Falls linearly over the last 600 ticks and is rounded: tick 71200 gives 0.5 x 255 + 0.5 = 128.
// The clamp holds it at 255 before the fade and at 0 after it.
uint32_t CreditAlpha(int tick) {
  const double a = std::clamp((kCreditsEnd - tick) / 600.0, 0.0, 1.0);
  return static_cast<uint32_t>(std::floor(a * 255 + 0.5));
}

bool CodeCreditShown(int tick) { return tick >= kCodeStart && tick < kCreditsEnd; }
bool MusicCreditShown(int tick) { return tick >= kMusicStart && tick < kCreditsEnd; }

// Loses one step for every 9 ticks away from the brightest point: at 74500, 500 / 9 = 55 leaves
// 195. The test against 250 keeps a negative number out of the unsigned cast.
uint32_t TitleAlpha(int tick) {
  const int m = std::abs(tick - kTitleBrightest) / 9;
  return m <= 250 ? static_cast<uint32_t>(250 - m) : 0u;
}

// Cubing keeps letters near their places around 74500 and then throws them out fast. With factor
// 1, tick 75000 gives 1.5 x 500 / 250 = 3, so 27 pixels down, and tick 74000 gives 27 up. An index
// outside the table does not move.
double TitleShift(int index, int tick) {
  const double f = index >= 0 && index < 30 ? kTitleFactors[index] : 0.0;
  const double s = f * 1.5 * (tick - kTitleBurst) / 250;
  return s * s * s;
}

void CreditCallback(KineticTypography& record, const void* tick) {
  // Only the newest letter flickers; the ones before it have settled.
  if (record.index + 1 == record.length)
    record.code = ScrambleCreditLetter(record.code, *static_cast<const int*>(tick));
}

void TitleCallback(KineticTypography& record, const void* tick) {
  const int t = *static_cast<const int*>(tick);
  // One shift serves both position and scrambling, so a letter starts to scramble exactly when it
  // is 10 pixels away.
  const double shift = TitleShift(record.index, t);
  record.y += shift;  // screen y grows downward: a positive shift moves the letter down
  record.code = ScrambleTitleLetter(record.code, shift, t);
  record.color = WithAlpha(record.color, TitleAlpha(t));
}

void DrawKineticText(IFont_& fonts, KineticPainter& painter, const FontHandle& font,
                     const std::wstring& text, double baseX, double baseY, uint32_t color,
                     KineticCallback callback, const void* context) {
  fonts.Prepare(font, text);
  TextureHandle atlas = fonts.GetTexture(font);
  const double lineHeight = fonts.GetLineHeight(font);
  const int32_t length = static_cast<int32_t>(text.size());
  double penX = baseX, penY = baseY;
  for (int32_t i = 0; i < length; ++i) {
    const auto wide = static_cast<uint32_t>(text[i]);
    if (wide == 10) {
      penX = baseX;
      penY += lineHeight;
      continue;
    }
    if (wide < 32) continue;
    // The glyphs are kept by 16-bit code; a character beyond them has no glyph of its own.
    const char16_t c = wide > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(wide);
    const Glyph g = fonts.GetGlyph(font, c);
    // A glyph without pixels, such as a blank, skips the callback but still moves the pen, and
    // still counts in `index`.
    if (g.size != 0) {
      KineticTypography record;
      record.length = length;
      record.index = i;
      record.x = penX + g.bearing;
      record.y = penY + g.top;
      record.baseX = baseX;
      record.baseY = baseY;
      record.color = color;
      record.code = c;
      if (callback) callback(record, context);
      if (record.code == c) {
        painter.DrawRegion(atlas, g, record.x, record.y, record.color);
      } else {
        painter.DrawCharacter(font, record.code, record.x, record.y - g.top, record.color);
        // A new character can fill the atlas, which then starts again from empty: the rest
        // of the text has to be placed in the new one.
        if (fonts.GetTexture(font) != atlas) {
          fonts.Prepare(font, text);
          atlas = fonts.GetTexture(font);
        }
      }
    }
    // Using the original character's width keeps the neighbours still while a letter flickers
    // through wider and narrower ones.
    penX += g.advance;
  }
}

void SpritePainter::DrawRegion(const TextureHandle& atlas, const Glyph& glyph, double x,
                               double y, uint32_t color) {
  Rect2d region;
  region.x = glyph.x;
  region.y = glyph.y;
  region.w = glyph.width;
  region.h = glyph.height;
  Sprite::DrawRegion(color, region, atlas, Point2d{x, y}, 0);
}

void SpritePainter::DrawCharacter(const FontHandle& font, char16_t code, double x, double y,
                                  uint32_t color) {
  // Reuses one string, so a scrambled letter does not need a new one each time.
  m_one.assign(1, static_cast<wchar_t>(code));
  Font::Draw(font, m_one, TextPosition{x, y}, color);
}

// Room for the longer credit is also enough for the shorter title.
ClosingTexts::ClosingTexts() {
  m_visible.reserve(std::max(Length(kCodeCredit), Length(kMusicCredit)) + 1);
}

// The callbacks receive the address of `tick`, which stays valid because DrawKineticText finishes
// with it before returning.
void ClosingTexts::Draw(IFont_& fonts, KineticPainter& painter, const FontHandle& creditsFont,
                        const FontHandle& titleFont, int tick, int bar) {
  const uint32_t creditColor = WithAlpha(0xFFFFFFu, CreditAlpha(tick));
  if (CodeCreditShown(tick)) {
    const size_t n = VisibleCreditLength(tick, kCodeStart, kCodeTicksPerChar,
                                         static_cast<int>(Length(kCodeCredit)));
    // The count never exceeds the credit's length, so assign does not read past its end.
    m_visible.assign(kCodeCredit, n);
    DrawKineticText(fonts, painter, creditsFont, m_visible, 90, 80, creditColor, CreditCallback,
                    &tick);
  }
  if (MusicCreditShown(tick)) {
    const size_t n = VisibleCreditLength(tick, kMusicStart, kMusicTicksPerChar,
                                         static_cast<int>(Length(kMusicCredit)));
    m_visible.assign(kMusicCredit, n);
    DrawKineticText(fonts, painter, creditsFont, m_visible, 190, 220, creditColor,
                    CreditCallback, &tick);
  }
  // The bar only decides whether the title is processed; its visibility comes from TitleAlpha,
  // which replaces the opaque alpha passed here.
  if (bar > 70) {
    m_visible.assign(kTitle);
    DrawKineticText(fonts, painter, titleFont, m_visible, 70, 310, 0xFFFFFFFFu, TitleCallback,
                    &tick);
  }
}

}  // namespace credits
