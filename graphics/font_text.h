#pragma once
// How text is walked when it is drawn: the engine's wide strings become UTF-16 code units
// (the unit a glyph is kept under), a line feed returns the pen to the start x one line
// lower, other control codes do nothing, and every other unit advances the pen.
#include <string>

#include "graphics/font.h"

namespace FontText {

std::u16string ToUtf16(const std::wstring& text);

// Calls visit(unit) for each UTF-16 code unit of the text in order, without building the
// string: text is drawn and measured every frame, and that should cost no heap memory.
template <class Visit>
void ForEachUnit(const std::wstring& text, Visit&& visit) {
  for (wchar_t wc : text) {
    auto c = static_cast<char32_t>(wc);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      visit(static_cast<char16_t>(0xD800 + (c >> 10)));
      visit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      visit(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
    }
  }
}

// Calls visit(glyph, x, y) for each unit with pixels, at the position its atlas region is
// drawn (pen plus left bearing, pen plus top offset), after preparing the text.
template <class Visit>
void ForEachGlyph(IFont_& fonts, const FontHandle& font, const std::wstring& text,
                  TextPosition position, Visit&& visit) {
  fonts.Prepare(font, text);
  const double lineHeight = fonts.GetLineHeight(font);
  TextPosition pen = position;
  ForEachUnit(text, [&](char16_t c) {
    if (c == 10) {
      pen.x = position.x;
      pen.y += lineHeight;
      return;
    }
    if (c < 32) return;
    const Glyph g = fonts.GetGlyph(font, c);
    if (g.size != 0) visit(g, pen.x + g.bearing, pen.y + g.top);
    pen.x += g.advance;
  });
}

}  // namespace FontText
