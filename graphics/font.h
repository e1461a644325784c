#pragma once
// The engine's font service: fonts of a face and pixel height, each with a glyph atlas (an
// alpha-only texture filled on first use), text drawn from the atlas by the sprite batcher,
// measured without touching it, or blended straight into an image.
#include <cstdint>
#include <memory>
#include <string>

#include "common/resource_handle.h"
#include "graphics/sprite.h"

struct Image;

struct FontTag;
using FontData = ResourceData<FontTag>;
using FontHandle = std::shared_ptr<FontData>;

// One glyph of a font: where its black box sits in the atlas, its size, its offset from the
// line top, the size of its grey bitmap (0 for glyphs without pixels), the pen's advance and
// the box's left bearing. Eight 32-bit integers.
struct Glyph {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t top = 0;
  int32_t size = 0;
  int32_t advance = 0;
  int32_t bearing = 0;
  bool operator==(const Glyph& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height && top == o.top &&
           size == o.size && advance == o.advance && bearing == o.bearing;
  }
};

// A text's extent: x, y of its inked top-left relative to the pen, width and height.
struct TextRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where text starts: the top-left of its first line's cell, in pixels.
using TextPosition = Point2d;

struct ImagePoint {
  int x = 0;
  int y = 0;
};

class IFont_ {
 public:
  virtual ~IFont_() = default;
  virtual bool Init() = 0;
  virtual FontHandle LoadFont(const std::wstring& faceName, int pixelSize) = 0;
  virtual void Release(uint32_t id) = 0;
  virtual bool RegisterFontFile(const std::wstring& path) = 0;
  virtual bool Prepare(const FontHandle& font, const std::wstring& text) = 0;
  virtual Glyph MeasureGlyph(const FontHandle& font, char16_t character) = 0;
  virtual Glyph GetGlyph(const FontHandle& font, char16_t character) = 0;
  virtual TextureHandle GetTexture(const FontHandle& font) = 0;
  virtual int GetLineHeight(const FontHandle& font) = 0;
  virtual void DrawToImage(const FontHandle& font, Image& image, const std::wstring& text,
                           ImagePoint position, uint32_t color) = 0;
};

namespace Font {

// Typeface numbers 0..7: "M+ 1p thin", "light", "regular", "medium", "bold", "heavy",
// "black", and "UmePlus P Gothic". The size is half the pixel height.
FontHandle Create(int size, int typeface);
void Draw(const FontHandle& font, const std::wstring& text, TextPosition position,
          uint32_t color);
TextRect Measure(const FontHandle& font, const std::wstring& text);

// The face name of a typeface number; empty outside 0..7.
std::wstring TypefaceName(int typeface);

}  // namespace Font
