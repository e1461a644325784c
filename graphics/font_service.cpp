#include "graphics/font_service.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "graphics/texture.h"
#include "common/log.h"
#include "graphics/font_text.h"
#include "image/image.h"

namespace {

const wchar_t* const kFontFiles[] = {
    L"engine/fonts/mplus-1p-thin.ttf",    L"engine/fonts/mplus-1p-light.ttf",
    L"engine/fonts/mplus-1p-regular.ttf", L"engine/fonts/mplus-1p-medium.ttf",
    L"engine/fonts/mplus-1p-bold.ttf",    L"engine/fonts/mplus-1p-heavy.ttf",
    L"engine/fonts/mplus-1p-black.ttf",   L"engine/fonts/umeplus-p-gothic.ttf",
};

const wchar_t kDefaultFace[] = L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";  // ＭＳ Ｐゴシック
constexpr int kDefaultPixelSize = 24;
constexpr int kMaxPixelSize = 128;
constexpr size_t kMaxFaceNameLength = 32;  // UTF-16 units with the terminator: 31 characters

uint32_t AtlasHeightFor(int pixelSize) {
  if (pixelSize <= 16) return 160;
  if (pixelSize <= 32) return 256;
  if (pixelSize <= 64) return 384;
  return 512;
}

uint32_t RoundUp4(uint32_t v) { return (v + 3u) & ~3u; }

// The running engine's texture service; none in programs that only measure or blend text
// into images, whose atlases then live in memory alone.
ITexture* Textures() {
  if (!g_engine || !*g_engine) return nullptr;
  return GetEngine().m_texture.get();
}

constexpr int kAlphaOnlyFormat = 1;

}  // namespace

CFont::CFont() : m_releaser(std::make_shared<ResourceReleaser>([this](uint32_t id) { Release(id); })) {}

CFont::~CFont() {
  // Handles that outlive the service must not call back into it.
  m_releaser.reset();
  for (const auto& path : m_registered) platform::RemovePrivateFontFile(path);
  m_entries.clear();
}

bool CFont::Init() {
  for (const wchar_t* path : kFontFiles) RegisterFontFile(path);
  auto entry = CreateEntry(kDefaultFace, kDefaultPixelSize);
  if (!entry) return false;
  m_entries[0] = std::move(entry);
  Log::Info(std::wstring(L"NULL \u30D5\u30A9\u30F3\u30C8 \"") + kDefaultFace + L"(\u30B5\u30A4\u30BA " +
            std::to_wstring(kDefaultPixelSize / 2) +
            L")\"\u3092\u6E96\u5099\u3057\u307E\u3057\u305F\u3002(id: 0)");
  return true;
}

std::unique_ptr<CFont::Entry> CFont::CreateEntry(const std::wstring& faceName, int pixelSize) {
  if (pixelSize <= 0 || pixelSize > kMaxPixelSize ||
      FontText::ToUtf16(faceName).size() >= kMaxFaceNameLength)
    return nullptr;
  auto face = platform::FontFace::Create(faceName, pixelSize);
  if (!face) return nullptr;
  auto entry = std::make_unique<Entry>();
  entry->size = pixelSize;
  entry->metrics = face->Metrics();
  entry->face = std::move(face);
  entry->atlasWidth = 1024;
  entry->atlasHeight = AtlasHeightFor(pixelSize);
  return entry;
}

FontHandle CFont::LoadFont(const std::wstring& faceName, int pixelSize) {
  const std::wstring described = L"\"" + faceName + L"(\u30B5\u30A4\u30BA " + std::to_wstring(pixelSize / 2) + L")\"";
  auto entry = CreateEntry(faceName, pixelSize);
  if (!entry) {
    Log::Fail(L"\u30D5\u30A9\u30F3\u30C8 " + described +
              L" \u306E\u30ED\u30FC\u30C9\u306B\u5931\u6557\u3057\u307E\u3057\u305F\u3002");
    return nullptr;
  }
  const uint32_t id = ++m_lastId;
  m_entries[id] = std::move(entry);
  Log::Info(L"\u30D5\u30A9\u30F3\u30C8 " + described +
            L" \u3092\u30ED\u30FC\u30C9\u3057\u307E\u3057\u305F\u3002(id: " + std::to_wstring(id) + L")");
  return std::make_shared<FontData>(id, m_releaser);
}

void CFont::Release(uint32_t id) {
  // The default font is the stand-in for every empty handle and lives as long as the service.
  if (id == 0) return;
  auto it = m_entries.find(id);
  if (it == m_entries.end()) return;
  m_entries.erase(it);
  Log::Info(L"\u30D5\u30A9\u30F3\u30C8 (id: " + std::to_wstring(id) +
            L") \u3092\u7834\u68C4\u3057\u307E\u3057\u305F\u3002");
}

bool CFont::RegisterFontFile(const std::wstring& path) {
  if (!platform::AddPrivateFontFile(path)) {
    Log::Fail(L"\u30B7\u30B9\u30C6\u30E0\u306B\u767B\u9332\u3057\u3088\u3046\u3068\u3057\u305F\u30D5\u30A9\u30F3\u30C8 \"" +
              path + L"\" \u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093\u3067\u3057\u305F\u3002");
    return false;
  }
  m_registered.push_back(path);
  Log::Info(L"\u30D5\u30A9\u30F3\u30C8 \"" + path +
            L"\" \u3092\u30B7\u30B9\u30C6\u30E0\u306B\u767B\u9332\u3057\u307E\u3057\u305F\u3002");
  return true;
}

CFont::Entry* CFont::Find(const FontHandle& font) {
  auto it = m_entries.find(IdOf(font));
  if (it == m_entries.end()) it = m_entries.find(0);
  return it == m_entries.end() ? nullptr : it->second.get();
}

const CFont::Entry* CFont::Find(const FontHandle& font) const {
  auto it = m_entries.find(IdOf(font));
  if (it == m_entries.end()) it = m_entries.find(0);
  return it == m_entries.end() ? nullptr : it->second.get();
}

void CFont::MakeAtlas(Entry& entry, uint32_t width, uint32_t height) {
  entry.atlasWidth = width;
  entry.atlasHeight = height;
  entry.plane.assign(static_cast<size_t>(width) * height, 0);
  entry.atlasMade = true;
  // A texture that cannot be made leaves the handle empty; writing glyphs then fails on the
  // stand-in texture and the next Prepare tries again.
  ITexture* textures = Textures();
  entry.atlas = textures ? textures->CreateEmpty(static_cast<int>(width), static_cast<int>(height),
                                                 kAlphaOnlyFormat)
                         : nullptr;
}

bool CFont::NeedsAtlas(const Entry& entry) {
  return Textures() ? IdOf(entry.atlas) == 0 : !entry.atlasMade;
}

bool CFont::WriteGlyph(Entry& entry, const Glyph& glyph, const uint8_t* gray) {
  // A box reaching past the atlas cannot be written, as the texture refuses such a rectangle.
  if (glyph.x < 0 || glyph.y < 0 || glyph.width <= 0 || glyph.height <= 0 ||
      static_cast<uint32_t>(glyph.x + glyph.width) > entry.atlasWidth ||
      static_cast<uint32_t>(glyph.y + glyph.height) > entry.atlasHeight)
    return false;
  const uint32_t pitch = RoundUp4(static_cast<uint32_t>(glyph.width));
  for (int j = 0; j < glyph.height; ++j) {
    const uint8_t* src = gray + static_cast<size_t>(j) * pitch;
    uint8_t* dst = &entry.plane[static_cast<size_t>(glyph.y + j) * entry.atlasWidth + glyph.x];
    for (int i = 0; i < glyph.width; ++i)
      dst[i] = static_cast<uint8_t>(std::min<int>(src[i], 16) * 255 / 16);
  }
  ++m_rasterised;
  ITexture* textures = Textures();
  if (!textures) return true;
  TexelRect rect;
  rect.left = glyph.x;
  rect.top = glyph.y;
  rect.width = glyph.width;
  rect.height = glyph.height;
  return textures->WriteGlyph(IdOf(entry.atlas), rect, gray, static_cast<int>(pitch) - glyph.width);
}

CFont::PlaceResult CFont::PlaceAll(Entry& entry, const std::u16string& text) {
  const int ascent = entry.metrics.ascent;
  for (char16_t c : text) {
    if (entry.glyphs.count(c)) continue;
    platform::GlyphMetrics gm;
    const uint32_t size = entry.face->GetGlyphGray(c, gm, nullptr, 0);
    Glyph g;
    g.width = static_cast<int32_t>(gm.blackBoxX);
    g.height = static_cast<int32_t>(gm.blackBoxY);
    g.top = ascent - gm.originY;
    g.advance = gm.cellIncX;
    g.bearing = gm.originX;
    if (c < 32 || size == 0 || size == platform::kGlyphError) {
      g.x = entry.penX + gm.originX;
      g.y = entry.penY + ascent - gm.originY;
      g.size = 0;
      entry.glyphs[c] = g;
      continue;
    }
    if (m_buffer.size() < size) m_buffer.resize(size + size / 2);
    if (entry.face->GetGlyphGray(c, gm, m_buffer.data(), static_cast<uint32_t>(m_buffer.size())) !=
        size)
      return PlaceResult::Failed;

    // Boxes sit two pixels apart; a box that would cross the right edge starts the next row.
    entry.penX = entry.penX == 0 ? -g.bearing : entry.penX - g.bearing + 2;
    if (entry.penX + g.bearing + static_cast<int>(RoundUp4(gm.blackBoxX)) >
        static_cast<int>(entry.atlasWidth)) {
      entry.penX = -g.bearing;
      entry.penY += entry.size;
      entry.floorY = std::max(entry.floorY, entry.rowBottom);
    }
    if (ascent + entry.penY > static_cast<int>(entry.atlasHeight)) return PlaceResult::Full;
    g.x = entry.penX + g.bearing;
    g.y = entry.penY + ascent - gm.originY;
    // Some faces draw accented capitals above their cell and descenders below it. A box
    // must start below every box of the rows above (and so never above the atlas), or it
    // would overwrite their pixels, or find no place and lose the rest of the text: the row
    // moves down by what the box lacks. Glyph records keep their own atlas position.
    if (g.y < entry.floorY) {
      entry.penY += entry.floorY - g.y;
      g.y = entry.floorY;
      if (ascent + entry.penY > static_cast<int>(entry.atlasHeight)) return PlaceResult::Full;
    }
    if (g.x < 0 || g.y < 0 || g.x >= static_cast<int>(entry.atlasWidth) ||
        g.y >= static_cast<int>(entry.atlasHeight))
      return PlaceResult::Failed;
    // A descender that hangs below the cell (some faces draw them deeper than their cell)
    // can reach past the bottom of the last row; a taller atlas has room for it, whereas
    // writing it would fail and leave the glyph blank for good.
    if (g.y + g.height > static_cast<int>(entry.atlasHeight)) return PlaceResult::Full;
    entry.penX = g.x + g.width;
    entry.rowBottom = std::max(entry.rowBottom, g.y + g.height);
    g.size = static_cast<int32_t>(size);
    entry.glyphs[c] = g;
    if (!WriteGlyph(entry, g, m_buffer.data())) return PlaceResult::Failed;
  }
  return PlaceResult::Done;
}

bool CFont::Prepare(const FontHandle& font, const std::wstring& text) {
  uint32_t id = IdOf(font);
  if (!m_entries.count(id)) id = 0;
  Entry* entry = Find(font);
  if (!entry) return false;
  if (NeedsAtlas(*entry)) MakeAtlas(*entry, entry->atlasWidth, entry->atlasHeight);
  // Text drawn every frame is usually all known already: checked in place, without the
  // UTF-16 copy, so drawing it allocates nothing.
  bool known = true;
  for (wchar_t wc : text) {
    if (static_cast<uint32_t>(wc) > 0xFFFF || !entry->glyphs.count(static_cast<char16_t>(wc))) {
      known = false;
      break;
    }
  }
  if (known) return true;
  const std::u16string units = FontText::ToUtf16(text);
  for (;;) {
    switch (PlaceAll(*entry, units)) {
      case PlaceResult::Done:
        return true;
      case PlaceResult::Failed:
        return false;
      case PlaceResult::Full:
        break;
    }
    // The atlas grows by half its height; every glyph of the text is rasterised again into
    // the new atlas, the others come back when they are next used.
    const uint32_t w = entry->atlasWidth, h = entry->atlasHeight, grown = h + h / 2;
    Log::Info(L"\u30D5\u30A9\u30F3\u30C8 (id: " + std::to_wstring(id) +
              L") \u306E\u30C6\u30AF\u30B9\u30C1\u30E3\u30B5\u30A4\u30BA\u3092 (" + std::to_wstring(w) + L"x" +
              std::to_wstring(h) + L") \u304B\u3089 (" + std::to_wstring(w) + L"x" + std::to_wstring(grown) +
              L"\u306B\u62E1\u5F35\u3057\u307E\u3057\u305F\u3002");
    entry->glyphs.clear();
    entry->penX = entry->penY = 0;
    entry->floorY = entry->rowBottom = 0;
    MakeAtlas(*entry, w, grown);
  }
}

Glyph CFont::MeasureGlyph(const FontHandle& font, char16_t character) {
  Entry* entry = Find(font);
  Glyph g;
  if (!entry) return g;
  platform::GlyphMetrics gm;
  const uint32_t size = entry->face->GetGlyphGray(character, gm, nullptr, 0);
  const int ascent = entry->metrics.ascent;
  g.x = entry->penX + gm.originX;
  g.y = entry->penY + ascent - gm.originY;
  g.width = static_cast<int32_t>(gm.blackBoxX);
  g.height = static_cast<int32_t>(gm.blackBoxY);
  g.top = ascent - gm.originY;
  g.size = size == platform::kGlyphError ? 0 : static_cast<int32_t>(size);
  g.advance = gm.cellIncX;
  g.bearing = gm.originX;
  return g;
}

Glyph CFont::GetGlyph(const FontHandle& font, char16_t character) {
  Entry* entry = Find(font);
  if (!entry) return Glyph();
  auto it = entry->glyphs.find(character);
  return it == entry->glyphs.end() ? Glyph() : it->second;
}

TextureHandle CFont::GetTexture(const FontHandle& font) {
  Entry* entry = Find(font);
  return entry ? entry->atlas : nullptr;
}

int CFont::GetLineHeight(const FontHandle& font) {
  Entry* entry = Find(font);
  return entry ? entry->metrics.height : 0;
}

void CFont::DrawToImage(const FontHandle& font, Image& image, const std::wstring& text,
                        ImagePoint position, uint32_t color) {
  Entry* entry = Find(font);
  if (!entry || image.pixels.size() < static_cast<size_t>(image.width) * image.height) return;
  const std::u16string units = FontText::ToUtf16(text);
  const int ascent = entry->metrics.ascent;
  const double alpha = (color >> 24) / 255.0;
  const uint8_t colorBytes[3] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                                 static_cast<uint8_t>(color >> 16)};
  int penX = position.x, penY = position.y;
  for (char16_t c : units) {
    if (c == 10) {
      penX = position.x;
      penY += entry->metrics.height;
      continue;
    }
    if (c < 32) continue;
    platform::GlyphMetrics gm;
    const uint32_t size = entry->face->GetGlyphGray(c, gm, nullptr, 0);
    if (size == 0 || size == platform::kGlyphError) {
      penX += gm.cellIncX;
      continue;
    }
    if (m_buffer.size() < size) m_buffer.resize(size + size / 2);
    if (entry->face->GetGlyphGray(c, gm, m_buffer.data(), static_cast<uint32_t>(m_buffer.size())) !=
        size) {
      penX += gm.cellIncX;
      continue;
    }
    if (penX == position.x) penX -= gm.originX;
    const uint32_t pitch = RoundUp4(gm.blackBoxX);
    for (uint32_t j = 0; j < gm.blackBoxY; ++j) {
      const int64_t py = static_cast<int64_t>(penY) + ascent - gm.originY + j;
      if (py < 0 || py >= image.height) continue;
      for (uint32_t i = 0; i < gm.blackBoxX; ++i) {
        const int64_t px = static_cast<int64_t>(penX) + gm.originX + i;
        if (px < 0 || px >= image.width) continue;
        const int v = std::min<int>(m_buffer[j * pitch + i], 16);
        const double a = (v * 255 / 16) / 255.0 * alpha;
        auto* bytes = reinterpret_cast<uint8_t*>(&image.pixels[static_cast<size_t>(py) * image.width + px]);
        for (int k = 0; k < 3; ++k) {
          const double value = bytes[k] / 255.0 * (1.0 - a) + colorBytes[k] / 255.0 * a;
          bytes[k] = static_cast<uint8_t>(std::clamp<long>(std::lround(value * 255.0), 0, 255));
        }
        bytes[3] = 255;
      }
    }
    penX += gm.cellIncX;
  }
}

CFont::AtlasView CFont::GetAtlas(const FontHandle& font) const {
  const Entry* entry = Find(font);
  AtlasView view;
  if (!entry || !entry->atlasMade) return view;
  view.pixels = entry->plane.data();
  view.width = entry->atlasWidth;
  view.height = entry->atlasHeight;
  return view;
}

const platform::TextMetrics* CFont::GetMetrics(const FontHandle& font) const {
  const Entry* entry = Find(font);
  return entry ? &entry->metrics : nullptr;
}
