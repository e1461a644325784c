#pragma once
// How text is walked when it is drawn: the engine's wide strings become UTF-16 code units
// (the unit a glyph is kept under), a line feed returns the pen to the start x one line
// lower, other control codes do nothing, and every other unit advances the pen.
#include <string>

#include "graphics/font.h"

namespace FontText {

std::u16string ToUtf16(const std::wstring& text);

// Calls visit(glyph, x, y) for each unit with pixels, at the position its atlas region is
// drawn (pen plus left bearing, pen plus top offset), after preparing the text.
template <class Visit>
void ForEachGlyph(IFont_& fonts, const FontHandle& font, const std::wstring& text,
                  TextPosition position, Visit&& visit) {
  fonts.Prepare(font, text);
  const double lineHeight = fonts.GetLineHeight(font);
  TextPosition pen = position;
  for (char16_t c : ToUtf16(text)) {
    if (c == 10) {
      pen.x = position.x;
      pen.y += lineHeight;
      continue;
    }
    if (c < 32) continue;
    const Glyph g = fonts.GetGlyph(font, c);
    if (g.size != 0) visit(g, pen.x + g.bearing, pen.y + g.top);
    pen.x += g.advance;
  }
}

}  // namespace FontText
