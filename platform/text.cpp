/*
 * Converts between wide strings, UTF-8 and code page 932. Each wide character is taken as one
 * whole code point, not as half of a surrogate pair. Both UTF-8 readers share one strict decoder
 * and differ only in how they treat a malformed sequence: one replaces it, the other rejects the
 * text. Code page 932 goes through iconv.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace platform {

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<char32_t>(wc);
    // Surrogates and values past the Unicode range have no UTF-8 form, so U+FFFD is written
    // instead.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For example, U+3042 becomes E3 81 82: the top 4 bits, then two groups of 6.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is malformed.
size_t DecodeOne(std::string_view text, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = b(i);
  size_t len;
  char32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}
}  // namespace

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t n = DecodeOne(text, i, cp);
    // Skips a single byte, so decoding resumes at the next possible start: E3 81 41 gives two
    // U+FFFD and then "A".
    if (n == 0) { out += L'\uFFFD'; ++i; continue; }
    out += static_cast<wchar_t>(cp);
    i += n;
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t n = DecodeOne(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool FromCp932(std::string_view text, std::wstring& out) {
  iconv_t cd = iconv_open("WCHAR_T", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A character takes at least one byte, so this is room enough; the extra element keeps the
  // buffer non-empty for empty text.
  std::vector<wchar_t> buf(text.size() + 1);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* outp = reinterpret_cast<char*>(buf.data());
  size_t outLeft = buf.size() * sizeof(wchar_t);
  size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  // `out` is left untouched on failure.
  if (r == static_cast<size_t>(-1)) return false;
  // Bytes used, as characters: for 3 input bytes the buffer has 16 bytes, and 8 left over mean 2
  // characters.
  out.assign(buf.data(), (buf.size() * sizeof(wchar_t) - outLeft) / sizeof(wchar_t));
  return true;
}

}  // namespace platform
