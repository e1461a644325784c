#pragma once
// The closing texts over the endless city: two credit lines typed letter by letter (the newest
// letter flickering through the alphabet) that fade out together, then the title, which fades
// in and out and finally bursts apart, its letters flying up and down and scrambling.
//
// The demo draws these texts itself, one character at a time, so that a callback can move,
// recolour or replace each character on the way (see DrawKineticText).
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/font.h"

// What the per-character callback sees of one drawn character, and may change: its position
// (the top-left of its glyph box), its colour (0xAARRGGBB) and its character code. A changed
// code is drawn as that character instead.
struct KineticTypography {
  int32_t length = 0;  // of the string being drawn
  int32_t index = 0;   // of this character in it
  double x = 0, y = 0;
  double baseX = 0, baseY = 0;
  uint32_t color = 0;
  char16_t code = 0;
};

using KineticCallback = void (*)(KineticTypography& record, const void* context);

namespace credits {

extern const wchar_t kCodeCredit[];
extern const wchar_t kMusicCredit[];
extern const wchar_t kTitle[];

// The newest credit letter: a letter moves ⌊tick / 35⌋ × 10 places on in its own case;
// anything else stays.
char16_t ScrambleCreditLetter(char16_t ch, int tick);
// A title character that has flown 10 pixels or more from its place: digits roll through the
// digits, everything else but the blank through the letters (upper case stays upper case).
char16_t ScrambleTitleLetter(char16_t ch, double shift, int tick);

// How many characters of a credit of the given length are typed at the tick, for a credit
// that starts at startTick and types one character every perCharTicks.
int VisibleCreditLength(int tick, int startTick, int perCharTicks, int length);
// The alpha byte both credits share as they fade out (255 until tick 70900, 0 from 71500).
uint32_t CreditAlpha(int tick);
// Whether the credits are drawn at all at the tick (the code credit; the music credit starts
// later).
bool CodeCreditShown(int tick);
bool MusicCreditShown(int tick);

// The title's alpha: brightest (250) at tick 74000, gone about 2259 ticks either side.
uint32_t TitleAlpha(int tick);
// The vertical displacement of title character i (0-based) at the tick: the cube of a value
// that changes sign at 74500, so the letters converge, pass their places and burst apart.
double TitleShift(int index, int tick);

// The callbacks, with the tick as context.
void CreditCallback(KineticTypography& record, const void* tick);
void TitleCallback(KineticTypography& record, const void* tick);

// Draws text character by character: the pen starts at base; a line feed returns it to base x
// one line lower; other control codes are skipped; each character with pixels is described
// to the callback, then drawn from the atlas where the callback left it, or, when the callback
// replaced its code, drawn as the replacement character (raised by the original glyph's top
// offset, since drawing text adds the new glyph's own). The pen advances by the original
// glyph's advance. Draws the first `length` characters of text.
class KineticPainter {
 public:
  virtual ~KineticPainter() = default;
  virtual void DrawRegion(const TextureHandle& atlas, const Glyph& glyph, double x, double y,
                          uint32_t color) = 0;
  virtual void DrawCharacter(const FontHandle& font, char16_t code, double x, double y,
                             uint32_t color) = 0;
};
void DrawKineticText(IFont_& fonts, KineticPainter& painter, const FontHandle& font,
                     const std::wstring& text, double baseX, double baseY, uint32_t color,
                     KineticCallback callback, const void* context);

// The painter on the engine's sprite batcher and text drawing.
class SpritePainter : public KineticPainter {
 public:
  void DrawRegion(const TextureHandle& atlas, const Glyph& glyph, double x, double y,
                  uint32_t color) override;
  void DrawCharacter(const FontHandle& font, char16_t code, double x, double y,
                     uint32_t color) override;

 private:
  std::wstring m_one;  // the replacement character as a one-character string
};

// The credits and the title for one frame of the city-day scene. Keeps its text buffer from
// frame to frame so that typing a credit does not allocate.
class ClosingTexts {
 public:
  ClosingTexts();
  void Draw(IFont_& fonts, KineticPainter& painter, const FontHandle& creditsFont,
            const FontHandle& titleFont, int tick, int bar);

 private:
  std::wstring m_visible;
};

}  // namespace credits
