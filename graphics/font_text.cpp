/*
 * Collects the units ForEachUnit visits into one string; 0x1F600 becomes 0xD83D 0xDE00.
 */
#include "graphics/font_text.h"

namespace FontText {

std::u16string ToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  ForEachUnit(text, [&](char16_t c) { out += c; });
  return out;
}

}  // namespace FontText
