/*
 * Tells image formats apart by their leading bytes and decides whether a claimed size is plausible
 * for its file. The size checks share one pattern: the pixel ceiling first, then free passage for
 * small images, then a limit proportional to the file's length.
 */
#include "image/image_file.h"

#include <cstring>
#include <filesystem>

#include "common/binary_reader.h"
#include "platform/text.h"

namespace {

bool EndsWithTga(const std::wstring& path) {
  static const wchar_t kExt[] = L".tga";
  const size_t n = 4;
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = path[path.size() - n + i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

}  // namespace

ImageKind DetectImageKind(const std::wstring& path) {
  uint8_t head[8] = {};
  size_t count = 0;
  {
    BinaryReader reader;
    if (reader.Open(path)) {
      reader.Read(head, sizeof head);
      count = reader.GetReadCount();
    }
  }
  // Bytes the file does not have match nothing.
  auto starts = [&](const char* sig, size_t n) {
    return count >= n && std::memcmp(head, sig, n) == 0;
  };
  // Exactly eight chars with no terminator, so the length must be passed along.
  static const char kPngSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  if (starts("BM", 2)) return ImageKind::Bmp;
  if (starts("DDS ", 4)) return ImageKind::Dds;
  if (starts(kPngSignature, 8)) return ImageKind::Png;
  if (count >= 1 && head[0] == 0xFF) return ImageKind::Jpeg;
  if (starts("GIF", 3)) return ImageKind::Gif;
  if (starts("II", 2)) return ImageKind::Tiff;
  // The name is consulted last, so content wins over it: a .tga file starting with BM is taken as
  // Bmp. An unreadable .tga still counts as Tga.
  if (EndsWithTga(path)) return ImageKind::Tga;
  return ImageKind::None;
}

uint64_t ImageFileSize(const std::wstring& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(std::filesystem::path(platform::ToUtf8(path)), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

namespace {

// width * height * factor without overflow; false when it does not fit in 64 bits.
bool MulFits(uint64_t width, uint64_t height, uint64_t factor, uint64_t& out) {
  // Checking after each step keeps the 128-bit product itself from wrapping, as two 64-bit values
  // always fit in it.
  unsigned __int128 p = static_cast<unsigned __int128>(width) * height;
  if (p > UINT64_MAX) return false;
  p *= factor;
  if (p > UINT64_MAX) return false;
  out = static_cast<uint64_t>(p);
  return true;
}

}  // namespace

bool ImageFitsMemory(uint64_t width, uint64_t height) {
  uint64_t pixels;
  return MulFits(width, height, 1, pixels) && pixels <= kMaxImagePixels;
}

bool PlainImageFitsFile(uint64_t width, uint64_t height, uint64_t fileSize) {
  uint64_t bytes, limit;
  if (!ImageFitsMemory(width, height) || !MulFits(width, height, 4, bytes)) return false;
  if (bytes <= kAlwaysAcceptedImageBytes) return true;
  // A limit too big for 64 bits exceeds any image that passed the pixel ceiling. Otherwise 4096 x
  // 4096, 64 MiB of pixels, needs a file of at least 1 MiB.
  if (!MulFits(fileSize, 1, kMaxImageBytesPerFileByte, limit)) return true;
  return bytes <= limit;
}

bool CodedImageFitsFile(uint64_t width, uint64_t height, uint64_t fileSize,
                        uint64_t pixelsPerByte) {
  uint64_t pixels, limit;
  if (!ImageFitsMemory(width, height) || !MulFits(width, height, 1, pixels)) return false;
  // The product cannot overflow, as pixels is at most 2^26 here. 2048 x 2048 is exactly 16 MiB and
  // still passes.
  if (pixels * 4 <= kAlwaysAcceptedImageBytes) return true;
  if (!MulFits(fileSize, 1, pixelsPerByte, limit)) return true;
  return pixels <= limit;
}
