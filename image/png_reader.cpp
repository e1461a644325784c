// PNG through libpng. The transformations are requested in a fixed order because together
// they decide the pixels textures receive: 8 bits per channel, colour, alpha, memory order
// blue, green, red, alpha.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "image/image_file.h"
#include "image/readers.h"
#include "platform/text.h"

namespace image_readers {
namespace {

// Deflate expands at most 1032-fold, so the file bounds the raw rows it can describe.
constexpr uint64_t kMaxInflateRatio = 1032;

// libpng reports through these; errors leave through the recovery point, nothing is printed.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Owns the file and the libpng structures of one read.
class PngFile {
 public:
  ~PngFile() {
    if (m_png) png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    if (m_file) std::fclose(m_file);
  }
  // Creates the structures and opens the file past its signature; false when either fails.
  bool Open(const std::wstring& path) {
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!m_png) return false;
    m_info = png_create_info_struct(m_png);
    if (!m_info) return false;
    m_file = std::fopen(platform::ToUtf8(path).c_str(), "rb");
    if (!m_file) return false;
    if (std::fseek(m_file, 0, SEEK_END) == 0) {
      long end = std::ftell(m_file);
      m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::fseek(m_file, 8, SEEK_SET);
    return true;
  }
  png_structp png() const { return m_png; }
  png_infop info() const { return m_info; }
  FILE* file() const { return m_file; }
  uint64_t size() const { return m_size; }

 private:
  png_structp m_png = nullptr;
  png_infop m_info = nullptr;
  FILE* m_file = nullptr;
  uint64_t m_size = 0;
};

// Bytes of filtered, uncompressed image data the header asks for (interlaced files need more,
// so this is a lower bound for them too).
unsigned __int128 RawImageBytes(png_uint_32 width, png_uint_32 height, int bitDepth,
                                int colourType) {
  int channels = 1;
  switch (colourType) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
  }
  const uint64_t rowBits = static_cast<uint64_t>(width) * channels * bitDepth;
  return static_cast<unsigned __int128>(height) * (1 + (rowBits + 7) / 8);
}

// Everything that may longjmp lives here, with no objects that need destructors.
bool Decode(PngFile& f, Image& image, std::vector<png_bytep>& rows) {
  png_structp png = f.png();
  png_infop info = f.info();
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f.file());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  if (!ImageFitsMemory(width, height)) return false;
  if (static_cast<uint64_t>(width) * height * 4 > kAlwaysAcceptedImageBytes &&
      RawImageBytes(width, height, bitDepth, colourType) >
          static_cast<unsigned __int128>(f.size()) * kMaxInflateRatio)
    return false;

  if (bitDepth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  if (bitDepth < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background))
    png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  // Interlaced files are de-interlaced by the library; this changes no pixel value.
  png_set_interlace_handling(png);

  png_read_update_info(png, info);
  png_get_IHDR(png, info, &width, &height, nullptr, nullptr, nullptr, nullptr, nullptr);
  const png_byte channels = png_get_channels(png, info);
  // The rows must be exactly what the pixel array holds, or the library would write past it.
  if (channels != 4 || png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
    return false;

  image.Resize(width, height, 0xFFFFFFFFu);
  rows.resize(height);
  auto* base = reinterpret_cast<png_bytep>(image.pixels.data());
  for (png_uint_32 i = 0; i < height; ++i) rows[i] = base + static_cast<size_t>(i) * width * 4;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

void LoadPng(const std::wstring& path, Image& image) {
  PngFile f;
  if (!f.Open(path)) return;
  std::vector<png_bytep> rows;
  // A broken file gives the empty image, never half a picture.
  if (!Decode(f, image, rows)) image = Image();
}

ImageSize GetPngSize(const std::wstring& path) {
  PngFile f;
  if (!f.Open(path)) return {};
  png_structp png = f.png();
  png_infop info = f.info();
  if (setjmp(png_jmpbuf(png))) return {};
  png_init_io(png, f.file());
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  return {png_get_image_width(png, info), png_get_image_height(png, info)};
}

}  // namespace image_readers
