// Little-endian TIFF through libtiff: the first image as 8-bit colour with straight alpha.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "image/image_file.h"
#include "image/readers.h"
#include "platform/text.h"

namespace image_readers {
namespace {

// The densest codings a TIFF may use on bi-level data (deflate, LZW) reach a few ten
// thousand pixels per byte; a header beyond this cannot be filled by its file.
constexpr uint64_t kMaxPixelsPerByte = 32768;

// Decoders never log: the library's complaints are swallowed, its failures are return values.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffFile {
 public:
  explicit TiffFile(const std::wstring& path) : m_fileSize(ImageFileSize(path)) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    // The library's own buffers (strips, tiles) are held to what a real file of this size
    // could need, and never beyond what the pixels may take, so that pixels and buffers
    // together stay within the decode budget.
    const uint64_t limit = std::min<uint64_t>(
        kMaxDecodeBytes - kMaxImagePixels * 4,
        std::max<uint64_t>(uint64_t{256} << 20, m_fileSize * 64));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(limit));
    m_tiff = TIFFOpenExt(platform::ToUtf8(path).c_str(), "r", options);
    TIFFOpenOptionsFree(options);
  }
  ~TiffFile() {
    if (m_tiff) TIFFClose(m_tiff);
  }
  TIFF* get() const { return m_tiff; }

  // The first image's size, or false when there is none, the file cannot fill it or its
  // layout cannot be decoded.
  bool GetSize(uint32_t& width, uint32_t& height) const {
    if (!m_tiff) return false;
    width = height = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height))
      return false;
    char message[1024];
    return width > 0 && height > 0 &&
           CodedImageFitsFile(width, height, m_fileSize, kMaxPixelsPerByte) &&
           TIFFRGBAImageOK(m_tiff, message);
  }

 private:
  TIFF* m_tiff = nullptr;
  uint64_t m_fileSize = 0;
};

// libtiff hands out colour multiplied by alpha; the engine keeps straight alpha.
uint32_t Unpremultiply(uint32_t c, uint32_t a) {
  return std::min<uint32_t>(255, (c * 255 + a / 2) / a);
}

}  // namespace

void LoadTiff(const std::wstring& path, Image& image) {
  TiffFile file(path);
  uint32_t width, height;
  if (!file.GetSize(width, height)) return;
  image.Resize(width, height, 0xFFFFFFFFu);
  // The library writes R, G, B, A bytes per pixel (the word 0xAABBGGRR), top row first.
  if (!TIFFReadRGBAImageOriented(file.get(), width, height, image.pixels.data(),
                                 ORIENTATION_TOPLEFT, 0)) {
    image = Image();
    return;
  }
  for (uint32_t& p : image.pixels) {
    uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = TIFFGetA(p);
    if (a != 0 && a != 255) {
      r = Unpremultiply(r, a);
      g = Unpremultiply(g, a);
      b = Unpremultiply(b, a);
    }
    p = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

ImageSize GetTiffSize(const std::wstring& path) {
  TiffFile file(path);
  uint32_t width, height;
  if (!file.GetSize(width, height)) return {};
  return {width, height};
}

}  // namespace image_readers
