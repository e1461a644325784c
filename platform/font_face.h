#pragma once
// Fonts as the engine sees them: faces registered for this process only, looked up by face
// name through a substitution table, and a face opened at a cell height whose glyphs come
// out as 17-level grey bitmaps with rows padded to 4 bytes. Only this layer talks to FreeType
// and fontconfig.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// Makes the faces of a font file addressable by name for this process. Registering the same
// path again counts up; each removal counts down. False when the file holds no readable face.
bool AddPrivateFontFile(const std::wstring& path);
// False when the path is not registered.
bool RemovePrivateFontFile(const std::wstring& path);

// The face name a request is served under: the substitution table maps the names the engine
// asks for to the faces that stand in for them; other names are returned unchanged.
std::wstring SubstituteFaceName(const std::wstring& faceName);

// Where a face lives. `registered` tells whether it came from a privately registered file
// rather than from the system's font configuration.
struct FaceLocation {
  std::string file;
  int index = 0;
  std::wstring familyName;
  bool registered = false;
};

// Face name -> face: substitution, then the registered faces (full name first, then family
// name, preferring the regular style), then the system's font configuration, which, like the
// system mapper it replaces, always offers its best match. False only when nothing at all
// can be found.
bool ResolveFace(const std::wstring& faceName, FaceLocation& out);

// Cell metrics in pixels: height = ascent + descent, the requested cell height.
struct TextMetrics {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int averageCharWidth = 0;
  int maxCharWidth = 0;
};

// One glyph's placement: the black box (the bitmap's size), its origin relative to the pen on
// the baseline (x to the right, y upwards to the box top) and the pen's advance.
struct GlyphMetrics {
  uint32_t blackBoxX = 0;
  uint32_t blackBoxY = 0;
  int originX = 0;
  int originY = 0;
  int cellIncX = 0;
  int cellIncY = 0;
};

constexpr uint32_t kGlyphError = 0xFFFFFFFFu;

class FontFace {
 public:
  // Opens the face that serves faceName with the given cell height in pixels (> 0).
  static std::unique_ptr<FontFace> Create(const std::wstring& faceName, int cellHeight);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const TextMetrics& Metrics() const { return m_metrics; }
  const FaceLocation& Location() const { return m_location; }

  // The glyph of a UTF-16 code unit as a grey bitmap: values 0..16, one byte each, rows of
  // blackBoxX bytes padded to a multiple of 4, top row first. With no buffer (or a buffer too
  // small) only the metrics are filled in and the bitmap's size is returned. Returns 0 for a
  // glyph without pixels (a space) and kGlyphError when the glyph cannot be loaded.
  uint32_t GetGlyphGray(char16_t code, GlyphMetrics& metrics, uint8_t* buffer,
                        uint32_t bufferSize);

 private:
  FontFace() = default;
  struct Rendered {
    GlyphMetrics metrics;
    std::vector<uint8_t> gray;  // padded rows; empty for a glyph without pixels
    bool failed = false;
  };
  const Rendered* Render(char16_t code);

  void* m_face = nullptr;  // FT_Face
  FaceLocation m_location;
  TextMetrics m_metrics;
  // The last glyph rasterised, so that the usual size-then-fill pair of calls rasterises once,
  // and every glyph's metrics, so that measuring text does not rasterise it again.
  char16_t m_lastCode = 0;
  bool m_hasLast = false;
  Rendered m_last;
  struct Known {
    GlyphMetrics metrics;
    uint32_t size = 0;
  };
  std::unordered_map<char16_t, Known> m_known;
};

}  // namespace platform
