// The engine API's text functions, on the font service of the running engine.
#include <algorithm>

#include "common/engine.h"
#include "common/log.h"
#include "graphics/font.h"
#include "graphics/font_text.h"

namespace {

IFont_* Fonts() {
  if (!g_engine || !*g_engine) return nullptr;
  return GetEngine().m_font.get();
}

}  // namespace

namespace Font {

std::wstring TypefaceName(int typeface) {
  static const wchar_t* const kNames[] = {
      L"M+ 1p thin", L"M+ 1p light", L"M+ 1p regular", L"M+ 1p medium",
      L"M+ 1p bold", L"M+ 1p heavy", L"M+ 1p black",   L"UmePlus P Gothic",
  };
  if (typeface < 0 || typeface >= static_cast<int>(std::size(kNames))) return std::wstring();
  return kNames[typeface];
}

FontHandle Create(int size, int typeface) {
  IFont_* fonts = Fonts();
  if (!fonts) return nullptr;
  const std::wstring face = TypefaceName(typeface);
  if (face.empty()) {
    // An unknown typeface number gives no font; text drawn with the empty handle uses the
    // default font.
    Log::Fail(L"\u66F8\u4F53\u756A\u53F7 " + std::to_wstring(typeface) +
              L" \u306E\u30D5\u30A9\u30F3\u30C8\u306F\u3042\u308A\u307E\u305B\u3093\u3002");
    return nullptr;
  }
  return fonts->LoadFont(face, size * 2);
}

void Draw(const FontHandle& font, const std::wstring& text, TextPosition position,
          uint32_t color) {
  IFont_* fonts = Fonts();
  if (!fonts) return;
  if (!GetEngine().m_sprite || !GetEngine().m_texture) return;
  TextureHandle atlas;
  bool haveAtlas = false;
  FontText::ForEachGlyph(*fonts, font, text, position, [&](const Glyph& g, double x, double y) {
    // The atlas is read after the text is prepared: preparing may have grown it.
    if (!haveAtlas) {
      atlas = fonts->GetTexture(font);
      haveAtlas = true;
    }
    Rect2d region;
    region.x = g.x;
    region.y = g.y;
    region.w = g.width;
    region.h = g.height;
    Sprite::DrawRegion(color, region, atlas, Point2d{x, y}, 0);
  });
}

TextRect Measure(const FontHandle& font, const std::wstring& text) {
  TextRect rect;
  IFont_* fonts = Fonts();
  if (!fonts) return rect;
  int top = 99999, width = 0, breaks = 0, bottom = 0;
  FontText::ForEachUnit(text, [&](char16_t c) {
    if (c == 10) {
      ++breaks;
      width = 0;
      return;
    }
    if (c < 32) return;
    const Glyph g = fonts->MeasureGlyph(font, c);
    width += g.advance;
    if (g.size != 0) top = std::min(top, g.top);
    bottom = std::max(bottom, g.top + g.height);
  });
  rect.x = 0;
  rect.y = top;
  rect.width = width;
  rect.height = fonts->GetLineHeight(font) * breaks + bottom;
  return rect;
}

}  // namespace Font
