/*
 * Moves text, images and file lists between the engine and the X clipboard. A read asks which
 * targets are offered, picks the first match from a preference table, fetches its bytes and
 * decodes them; a write offers its data under one or several target names. ReadFiles stores its
 * result for GetFiles, so it has to be called first. The two URI-list functions are plain string
 * conversions and do not touch the clipboard.
 */
#include <algorithm>
#include <cstring>

#include "devices/device_services.h"
#include "image/png_memory.h"
#include "platform/text.h"
#include "platform/x11_clipboard.h"

namespace {

// Targets in the order we prefer them, for each kind GetFormat reports.
const char* const kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                    "text/plain"};
const char* const kImageTargets[] = {"image/png"};
const char* const kFileTargets[] = {"text/uri-list", "x-special/gnome-copied-files"};

template <size_t N>
const char* FirstOffered(const std::vector<std::string>& offered, const char* const (&wanted)[N]) {
  // The outer loop runs over our table, so our order decides and not the order in which the owner
  // lists its targets. The result points into that table, so it stays valid when the offered list
  // was a temporary.
  for (const char* w : wanted)
    if (std::find(offered.begin(), offered.end(), w) != offered.end()) return w;
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::wstring FromLatin1(const std::string& bytes) {
  std::wstring text;
  // Going through unsigned char keeps bytes from 0x80 up from turning negative: 0xE9 becomes
  // U+00E9.
  for (unsigned char c : bytes) text.push_back(static_cast<wchar_t>(c));
  return text;
}

std::string ToLatin1(const std::wstring& text) {
  std::string bytes;
  // Latin-1 ends at U+00FF, so a character such as U+20AC is replaced by a question mark.
  for (wchar_t c : text) bytes.push_back(c >= 0 && c <= 0xFF ? static_cast<char>(c) : '?');
  return bytes;
}

}  // namespace

std::vector<std::string> PathsFromUriList(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    // A last line without a line feed still counts; start then moves past the end and the loop
    // stops.
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line == "copy" || line == "cut") continue;
    // Local files only: file:///path or file://localhost/path.
    std::string rest;
    if (line.compare(0, 8, "file:///") == 0) {
      rest = line.substr(7);
    } else if (line.compare(0, 17, "file://localhost/") == 0) {
      rest = line.substr(16);
    } else {
      continue;
    }
    std::string path;
    bool ok = true;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] != '%') {
        path.push_back(rest[i]);
        continue;
      }
      int hi = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
      int lo = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
      // A cut-off escape, a digit that is not hexadecimal, or %00 drops this path alone, and the
      // following lines are still read. A zero byte cannot be part of a file name.
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
        ok = false;
        break;
      }
      // For %20 this is 2 * 16 + 0 = 32, a space. The two digits are skipped here and the percent
      // sign by the loop's own step.
      path.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    }
    if (ok) paths.push_back(path);
  }
  return paths;
}

std::string UriListFromPaths(const std::vector<std::string>& paths) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string list;
  for (const std::string& p : paths) {
    list += "file://";
    // Escaping works byte by byte, so a UTF-8 e acute (C3 A9) becomes %C3%A9. The unsigned type
    // keeps the index c >> 4 between 0 and 15.
    for (unsigned char c : p) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::strchr("/-_.~", c) != nullptr;
      if (plain) {
        list.push_back(static_cast<char>(c));
      } else {
        list.push_back('%');
        list.push_back(kHex[c >> 4]);
        list.push_back(kHex[c & 15]);
      }
    }
    list += "\r\n";
  }
  return list;
}

CClipboard::~CClipboard() { platform::CloseClipboard(); }

int CClipboard::GetFormat() {
  if (!platform::ClipboardAvailable()) return 0;
  const std::vector<std::string> offered = platform::GetClipboardTargets();
  // An owner that offers both plain text and a URI list is reported as 1, though ReadFiles can
  // still fetch its list.
  if (FirstOffered(offered, kTextTargets)) return 1;
  if (FirstOffered(offered, kImageTargets)) return 2;
  if (FirstOffered(offered, kFileTargets)) return 3;
  return 0;
}

std::wstring CClipboard::GetText() {
  const char* target = FirstOffered(platform::GetClipboardTargets(), kTextTargets);
  std::string bytes;
  if (!target || !platform::ReadClipboard(target, bytes)) return {};
  // The text ends at its first zero, as a C string would.
  bytes.resize(std::strlen(bytes.c_str()));
  // Only STRING is read as Latin-1; the other targets, TEXT included, are taken as UTF-8.
  return std::strcmp(target, "STRING") == 0 ? FromLatin1(bytes) : platform::FromUtf8(bytes);
}

Image CClipboard::GetImage() {
  Image image;
  const char* target = FirstOffered(platform::GetClipboardTargets(), kImageTargets);
  std::string bytes;
  if (target && platform::ReadClipboard(target, bytes)) DecodePngBytes(bytes, image);
  return image;
}

bool CClipboard::ReadFiles() {
  // Cleared before anything can fail, so a false return leaves no list from an earlier call.
  m_files.clear();
  const char* target = FirstOffered(platform::GetClipboardTargets(), kFileTargets);
  std::string bytes;
  if (!target || !platform::ReadClipboard(target, bytes)) return false;
  for (const std::string& p : PathsFromUriList(bytes)) m_files.push_back(platform::FromUtf8(p));
  return true;
}

void CClipboard::SetText(const std::wstring& text) {
  std::string utf8 = platform::ToUtf8(text);
  platform::WriteClipboard({{"UTF8_STRING", utf8},
                            {"text/plain;charset=utf-8", utf8},
                            {"STRING", ToLatin1(text)},
                            {"TEXT", utf8},
                            {"text/plain", utf8}});
}

void CClipboard::SetImage(const Image& image) {
  std::string png = EncodePngBytes(image);
  // When encoding gives nothing, the clipboard keeps its present contents.
  if (png.empty()) return;
  platform::WriteClipboard({{"image/png", std::move(png)}});
}

void CClipboard::Clear() { platform::ClearClipboard(); }
