#pragma once
// The font service: faces loaded by name and size, glyphs rasterised once into a grey atlas
// per font (kept in memory, mirrored in a texture when a texture service runs) and measured
// for layout.
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/font.h"
#include "platform/font_face.h"

class CFont : public IFont_ {
 public:
  CFont();
  ~CFont() override;

  bool Init() override;
  FontHandle LoadFont(const std::wstring& faceName, int pixelSize) override;
  void Release(uint32_t id) override;
  bool RegisterFontFile(const std::wstring& path) override;
  bool Prepare(const FontHandle& font, const std::wstring& text) override;
  Glyph MeasureGlyph(const FontHandle& font, char16_t character) override;
  Glyph GetGlyph(const FontHandle& font, char16_t character) override;
  TextureHandle GetTexture(const FontHandle& font) override;
  int GetLineHeight(const FontHandle& font) override;
  void DrawToImage(const FontHandle& font, Image& image, const std::wstring& text,
                   ImagePoint position, uint32_t color) override;

  // The atlas as the service last wrote it, one byte per texel (0..255), rows top to bottom;
  // the atlas texture, when the engine has a texture service, holds the same bytes. Empty
  // before the font's first Prepare.
  struct AtlasView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
  };
  AtlasView GetAtlas(const FontHandle& font) const;
  // The number of glyph bitmaps rasterised into atlases so far (all fonts, growths included).
  uint64_t GetRasterisedCount() const { return m_rasterised; }
  const platform::TextMetrics* GetMetrics(const FontHandle& font) const;

 private:
  struct Entry {
    TextureHandle atlas;
    bool atlasMade = false;
    int size = 0;
    std::unique_ptr<platform::FontFace> face;
    platform::TextMetrics metrics;
    std::unordered_map<char16_t, Glyph> glyphs;
    int penX = 0;
    int penY = 0;
    int floorY = 0;     // the lowest box bottom of the rows above the pen's row
    int rowBottom = 0;  // the lowest box bottom of the pen's row
    uint32_t atlasWidth = 1024;
    uint32_t atlasHeight = 0;
    std::vector<uint8_t> plane;  // the atlas texels
  };

  std::unique_ptr<Entry> CreateEntry(const std::wstring& faceName, int pixelSize);
  Entry* Find(const FontHandle& font);
  const Entry* Find(const FontHandle& font) const;
  static void MakeAtlas(Entry& entry, uint32_t width, uint32_t height);
  static bool NeedsAtlas(const Entry& entry);
  bool WriteGlyph(Entry& entry, const Glyph& glyph, const uint8_t* gray);
  enum class PlaceResult { Done, Full, Failed };
  PlaceResult PlaceAll(Entry& entry, const std::u16string& text);

  std::unordered_map<uint32_t, std::unique_ptr<Entry>> m_entries;
  uint32_t m_lastId = 0;
  std::vector<uint8_t> m_buffer;  // glyph bitmaps
  std::vector<std::wstring> m_registered;
  std::shared_ptr<ResourceReleaser> m_releaser;
  uint64_t m_rasterised = 0;
};
