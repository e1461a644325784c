/*
 * Turns a face name and a cell height into a FreeType face that yields glyph metrics and grey
 * bitmaps. A name first goes through a substitution table, then through the privately registered
 * font files, and last to fontconfig. Create opens the face found and scales it to the cell; after
 * that GetGlyphGray serves glyphs through Render, which keeps the last bitmap and the size and
 * metrics of the codes it has drawn. The registry and the FreeType library each have their own
 * mutex, and private files must be added before a face that needs them is created.
 */
#include "platform/font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {

// One FreeType library for the process. Faces are created and destroyed under the lock;
// a face itself is used by one thread at a time (fonts live on the main thread).
std::mutex g_libraryMutex;
FT_Library g_library = nullptr;

// The caller must hold g_libraryMutex. A failed start leaves the pointer null, so the next call
// tries again.
FT_Library Library() {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
  return g_library;
}

// The names the engine asks for and the faces that serve them. The engine's faces are the
// M+ family's successor files staged under engine/fonts (whose "heavy" file is the successor's
// ExtraBold weight) and, for the default face, a face built with the same metrics.
struct Substitute {
  const wchar_t* requested;
  const wchar_t* served;
};
constexpr Substitute kSubstitutes[] = {
    {L"M+ 1p thin", L"M PLUS 1 Thin"},
    {L"M+ 1p light", L"M PLUS 1 Light"},
    {L"M+ 1p regular", L"M PLUS 1 Regular"},
    {L"M+ 1p medium", L"M PLUS 1 Medium"},
    {L"M+ 1p bold", L"M PLUS 1 Bold"},
    {L"M+ 1p heavy", L"M PLUS 1 ExtraBold"},
    {L"M+ 1p black", L"M PLUS 1 Black"},
    {L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", L"UmePlus P Gothic"},  // ＭＳ Ｐゴシック
};

// Face names compare without regard to ASCII case, as the system's font mapper does.
bool SameName(const std::wstring& a, const std::wstring& b) {
  // Equal length is required first, so the loop may index both strings with one counter.
  // Characters from 128 up, full-width letters included, must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x < 128) x = static_cast<wchar_t>(std::towlower(x));
    if (y < 128) y = static_cast<wchar_t>(std::towlower(y));
    if (x != y) return false;
  }
  return true;
}

// Gives an empty string for encodings it does not handle, which AddUnique then drops, so such a
// record adds no name to match.
std::wstring DecodeSfntName(const FT_SfntName& name) {
  std::wstring out;
  const bool utf16 = name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                     (name.platform_id == TT_PLATFORM_MICROSOFT &&
                      (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4 ||
                       name.encoding_id == TT_MS_ID_SYMBOL_CS));
  if (utf16) {
    std::u16string units;
    // The units are stored high byte first; the i + 1 test leaves out an odd trailing byte.
    for (FT_UInt i = 0; i + 1 < name.string_len; i += 2)
      units += static_cast<char16_t>((name.string[i] << 8) | name.string[i + 1]);
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] < 0xE000) {
        // A surrogate pair becomes one character: D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 =
        // 0x20BB7. The extra ++i keeps the low half from being added again.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      }
      out += static_cast<wchar_t>(c);
    }
  } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
    // Only the ASCII half of Mac Roman equals Unicode, so other bytes are left out of the name.
    for (FT_UInt i = 0; i < name.string_len; ++i)
      if (name.string[i] < 128) out += static_cast<wchar_t>(name.string[i]);
  }
  return out;
}

struct FaceNames {
  // The face's position inside its file, needed to open the right one from a collection.
  int index = 0;
  std::wstring family;  // the face's own family name, as FreeType reports it
  // Decides which face answers when just the family name was asked for.
  bool regular = false;
  std::vector<std::wstring> fullNames;
  std::vector<std::wstring> familyNames;
};

struct RegisteredFile {
  // The path exactly as the caller gave it; adding and removing compare this string, so two
  // spellings of one file count as two files.
  std::wstring path;
  std::string file;
  // Successful adds not yet matched by a remove; the entry goes when it reaches 0.
  int count = 0;
  std::vector<FaceNames> faces;
};

std::mutex g_registryMutex;
std::vector<RegisteredFile> g_registered;

void AddUnique(std::vector<std::wstring>& list, const std::wstring& name) {
  if (name.empty()) return;
  for (const auto& n : list)
    if (n == name) return;
  list.push_back(name);
}

// A face without a style name counts as regular. The comparison is exact, case included.
bool IsRegularStyle(const char* style) {
  if (!style) return true;
  std::string s(style);
  return s == "Regular" || s == "Book" || s == "Normal" || s == "Roman";
}

// Reads the names of every face in a file; empty when the file holds no scalable face.
std::vector<FaceNames> ReadFaceNames(const std::string& file) {
  std::vector<FaceNames> faces;
  std::lock_guard<std::mutex> lock(g_libraryMutex);
  FT_Library lib = Library();
  if (!lib) return faces;
  FT_Face probe = nullptr;
  // Index -1 opens no particular face; it checks the format and tells how many faces the file
  // holds.
  if (FT_New_Face(lib, file.c_str(), -1, &probe) != 0) return faces;
  const FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  // A face that fails to open is skipped without losing the others, and a collection is read up to
  // 64 faces.
  for (FT_Long i = 0; i < count && i < 64; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), i, &face) != 0) continue;
    if (FT_IS_SCALABLE(face)) {
      FaceNames names;
      names.index = static_cast<int>(i);
      names.family = face->family_name ? FromUtf8(face->family_name) : std::wstring();
      names.regular = IsRegularStyle(face->style_name);
      const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
      for (FT_UInt k = 0; k < n; ++k) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, k, &name) != 0) continue;
        const std::wstring text = DecodeSfntName(name);
        if (name.name_id == TT_NAME_ID_FULL_NAME) AddUnique(names.fullNames, text);
        if (name.name_id == TT_NAME_ID_FONT_FAMILY || name.name_id == TT_NAME_ID_TYPOGRAPHIC_FAMILY)
          AddUnique(names.familyNames, text);
      }
      // Added after the table's own names, so the face can be found by family even when none of
      // its records could be decoded.
      AddUnique(names.familyNames, names.family);
      // Makes a full name out of family and style, such as "M PLUS 1" and "Bold" into "M PLUS 1
      // Bold", for faces whose table lacks that form.
      if (face->family_name && face->style_name)
        AddUnique(names.fullNames, names.family + L" " + FromUtf8(face->style_name));
      faces.push_back(std::move(names));
    }
    FT_Done_Face(face);
  }
  return faces;
}

// Full names are tried over all files before any family name, so asking for "X Bold" gets that
// very face even if another file, registered earlier, has a family of that name. The results are
// copied out under the lock, since a removal may erase the entry afterwards.
bool FindRegistered(const std::wstring& name, FaceLocation& out) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto take = [&](const RegisteredFile& file, const FaceNames& face) {
    out.file = file.file;
    out.index = face.index;
    out.familyName = face.family;
    out.registered = true;
    return true;
  };
  for (const auto& file : g_registered)
    for (const auto& face : file.faces)
      for (const auto& n : face.fullNames)
        if (SameName(n, name)) return take(file, face);
  const RegisteredFile* firstFile = nullptr;
  const FaceNames* firstFace = nullptr;
  for (const auto& file : g_registered)
    for (const auto& face : file.faces)
      for (const auto& n : face.familyNames)
        if (SameName(n, name)) {
          // A regular face ends the search at once; otherwise the first match in registration
          // order is remembered and used if no regular one turns up.
          if (face.regular) return take(file, face);
          if (!firstFace) {
            firstFile = &file;
            firstFace = &face;
          }
        }
  if (firstFace) return take(*firstFile, *firstFace);
  return false;
}

// Fontconfig answers with the closest face it has, so an unknown name normally yields some other
// installed face and not a failure; familyName tells which one came back.
bool FindWithFontconfig(const std::wstring& name, FaceLocation& out) {
  static std::mutex fcMutex;
  std::lock_guard<std::mutex> lock(fcMutex);
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const std::string utf8 = ToUtf8(name);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions to have been applied to the pattern beforehand; without
  // them the configured aliases and default values would not take part in the match.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool found = false;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcChar8* family = nullptr;
    // The strings belong to the match pattern and must be copied before it is destroyed below.
    out.file = reinterpret_cast<const char*>(file);
    out.index = index & 0xFFFF;  // the upper bits select a named instance, which we do not use
    out.familyName.clear();
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
      out.familyName = FromUtf8(reinterpret_cast<const char*>(family));
    out.registered = false;
    found = true;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

bool AddPrivateFontFile(const std::wstring& path) {
  if (path.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    for (auto& file : g_registered)
      if (file.path == path) {
        // A file already registered is not read again; it needs one more remove instead.
        ++file.count;
        return true;
      }
  }
  RegisteredFile file;
  file.path = path;
  file.file = ToUtf8(path);
  // Read with the registry unlocked, so lookups need not wait for the file. A file without a
  // scalable face is refused and leaves no entry.
  file.faces = ReadFaceNames(file.file);
  if (file.faces.empty()) return false;
  file.count = 1;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_registered.push_back(std::move(file));
  return true;
}

bool RemovePrivateFontFile(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  for (auto it = g_registered.begin(); it != g_registered.end(); ++it)
    if (it->path == path) {
      // Fonts already created hold their own open face, so erasing the entry affects later lookups
      // only.
      if (--it->count == 0) g_registered.erase(it);
      return true;
    }
  return false;
}

std::wstring SubstituteFaceName(const std::wstring& faceName) {
  for (const auto& s : kSubstitutes)
    if (SameName(faceName, s.requested)) return s.served;
  return faceName;
}

// Private files win over installed fonts. The substitute is looked up first, then the name as
// asked, in case a file under the original name was registered; fontconfig is asked for the
// substitute alone.
bool ResolveFace(const std::wstring& faceName, FaceLocation& out) {
  const std::wstring served = SubstituteFaceName(faceName);
  if (FindRegistered(served, out)) return true;
  if (served != faceName && FindRegistered(faceName, out)) return true;
  return FindWithFontconfig(served, out);
}

std::unique_ptr<FontFace> FontFace::Create(const std::wstring& faceName, int cellHeight) {
  if (cellHeight <= 0) return nullptr;
  FaceLocation location;
  if (!ResolveFace(faceName, location)) return nullptr;

  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    FT_Library lib = Library();
    if (!lib || FT_New_Face(lib, location.file.c_str(), location.index, &face) != 0) return nullptr;
  }
  // For the failure paths after opening: until the FontFace below owns the face, each early return
  // must release it, under the library lock.
  auto done = [&] {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    FT_Done_Face(face);
  };
  if (!FT_IS_SCALABLE(face)) {
    done();
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);

  // The cell is the face's Windows ascent plus descent (the hhea values when the face has no
  // OS/2 table), scaled so that it spans exactly the requested number of pixels.
  long ascent = face->ascender, descent = -face->descender;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Version 0xFFFF is FreeType's mark for a face without a usable OS/2 table. A zero sum is
  // refused too, since the scale divides by it.
  if (os2 && os2->version != 0xFFFFu && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  // Last resort for a face with no usable vertical values: the em square stands in, keeping the
  // divisor below positive.
  if (ascent + descent <= 0) {
    ascent = face->units_per_EM;
    descent = 0;
  }
  const double unitsPerCell = static_cast<double>(ascent + descent);
  const double pixelsPerUnit = cellHeight / unitsPerCell;
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_SCALES;
  // FreeType wants a 16.16 factor from font units to 1/64 pixel. A cell of 20 pixels over 1000
  // units is 0.02 pixels per unit, and 0.02 * 64 * 65536 rounds to 83886.
  request.width = request.height =
      static_cast<FT_Long>(std::llround(pixelsPerUnit * 64.0 * 65536.0));
  if (FT_Request_Size(face, &request) != 0) {
    done();
    return nullptr;
  }

  std::unique_ptr<FontFace> font(new FontFace());
  font->m_face = face;
  font->m_location = location;
  TextMetrics& m = font->m_metrics;
  m.height = cellHeight;
  m.ascent = std::clamp(static_cast<int>(std::lround(ascent * pixelsPerUnit)), 0, cellHeight);
  // Taken as the remainder so that both parts add up to the cell: 8.5 and 1.5 rounded separately
  // would make 9 + 2 = 11 in a cell of 10.
  m.descent = cellHeight - m.ascent;
  m.averageCharWidth = os2 && os2->version != 0xFFFFu
                           ? static_cast<int>(std::lround(os2->xAvgCharWidth * pixelsPerUnit))
                           : static_cast<int>(std::lround(cellHeight / 2.0));
  m.maxCharWidth = static_cast<int>(std::lround(face->max_advance_width * pixelsPerUnit));
  return font;
}

FontFace::~FontFace() {
  if (m_face) {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    FT_Done_Face(static_cast<FT_Face>(m_face));
  }
}

// The result points into m_last and is overwritten by the next call with another code, so callers
// must copy what they need first.
const FontFace::Rendered* FontFace::Render(char16_t code) {
  if (m_hasLast && m_lastCode == code) return &m_last;
  auto face = static_cast<FT_Face>(m_face);
  m_hasLast = false;
  m_last = Rendered();
  // A lone surrogate is no character; it shows the face's missing-glyph shape.
  const FT_UInt index = (code >= 0xD800 && code < 0xE000) ? 0 : FT_Get_Char_Index(face, code);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    m_last.failed = true;
  } else {
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphMetrics& gm = m_last.metrics;
    // The advance is in 1/64 pixel; adding 32 rounds to the nearest whole pixel, so 650 becomes
    // 682 >> 6 = 10.
    gm.cellIncX = static_cast<int>((slot->advance.x + 32) >> 6);
    gm.cellIncY = 0;
    if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
      // A glyph without pixels still has a one-pixel box at the pen, as the system reports it.
      gm.blackBoxX = gm.blackBoxY = 1;
      gm.originX = gm.originY = 0;
    } else {
      gm.blackBoxX = bitmap.width;
      gm.blackBoxY = bitmap.rows;
      gm.originX = slot->bitmap_left;
      gm.originY = slot->bitmap_top;
      // Rows are padded to a multiple of four bytes: a width of 5 gives a pitch of 8, and the
      // padding stays 0.
      const uint32_t pitch = (bitmap.width + 3u) & ~3u;
      m_last.gray.assign(static_cast<size_t>(pitch) * bitmap.rows, 0);
      const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
      for (unsigned r = 0; r < bitmap.rows; ++r) {
        const unsigned char* src = bitmap.buffer + static_cast<long>(r) * bitmap.pitch;
        uint8_t* dst = &m_last.gray[static_cast<size_t>(r) * pitch];
        // Coverage is reduced to 17 levels, 0 to 16, with rounding. With levels at 255, a value of
        // 7 gives 239 / 255 = 0, 8 gives 1, and 255 gives 16.
        for (unsigned c = 0; c < bitmap.width; ++c)
          dst[c] = static_cast<uint8_t>((src[c] * 16 + levels / 2) / levels);
      }
    }
  }
  m_lastCode = code;
  m_hasLast = true;
  Known known;
  known.metrics = m_last.metrics;
  known.size = m_last.failed ? kGlyphError : static_cast<uint32_t>(m_last.gray.size());
  // Failures are recorded as well, so a later size query for the same code returns kGlyphError
  // without rendering again.
  m_known[code] = known;
  return &m_last;
}

// Meant for two calls: a null buffer asks for the size, a second call fetches the pixels, usually
// still held in m_last. A glyph without pixels returns 0 with its metrics filled in.
uint32_t FontFace::GetGlyphGray(char16_t code, GlyphMetrics& metrics, uint8_t* buffer,
                                uint32_t bufferSize) {
  if (!buffer) {
    auto it = m_known.find(code);
    if (it != m_known.end()) {
      metrics = it->second.metrics;
      return it->second.size;
    }
  }
  const Rendered* r = Render(code);
  metrics = r->metrics;
  if (r->failed) return kGlyphError;
  const auto size = static_cast<uint32_t>(r->gray.size());
  // A buffer that is too small is left untouched; the caller sees this by comparing the returned
  // size with its own.
  if (buffer && bufferSize >= size && size > 0) std::copy(r->gray.begin(), r->gray.end(), buffer);
  return size;
}

}  // namespace platform
