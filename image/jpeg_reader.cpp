// JPEG through TurboJPEG: the whole file in memory, one call that decodes straight into the
// image's pixels as blue, green, red, X; alpha is then made opaque.
#include <turbojpeg.h>

#include <climits>
#include <vector>

#include "common/binary_reader.h"
#include "image/image_file.h"
#include "image/readers.h"

namespace image_readers {
namespace {

// Huffman coding spends at least one bit on every 8 x 8 block of a scan, and a block of a
// component subsampled 4 x 4 covers 32 x 32 pixels: no file describes more pixels per byte.
constexpr uint64_t kMaxPixelsPerByte = 32 * 32 * 8;

// One decompressor for the whole process, made on first use and released at exit.
tjhandle Decompressor() {
  struct Holder {
    tjhandle handle = tjInitDecompress();
    ~Holder() {
      if (handle) tjDestroy(handle);
    }
  };
  static Holder holder;
  return holder.handle;
}

struct Header {
  std::vector<unsigned char> data;
  int width = 0;
  int height = 0;
  int colourspace = TJCS_RGB;
};

// Reads the whole file and its frame header; false when either cannot be read.
bool ReadHeader(const std::wstring& path, Header& out) {
  BinaryReader reader;
  if (!reader.Open(path)) return false;
  tjhandle tj = Decompressor();
  // The whole file is held while it decodes; one beyond the decode budget is no texture.
  if (!tj || reader.GetSize() == 0 || reader.GetSize() > static_cast<uint64_t>(ULONG_MAX) ||
      reader.GetSize() > kMaxDecodeBytes / 2)
    return false;
  out.data.resize(static_cast<size_t>(reader.GetSize()));
  reader.Read(out.data.data(), out.data.size());
  out.data.resize(reader.GetReadCount());
  int subsampling = 0;
  if (tjDecompressHeader3(tj, out.data.data(), static_cast<unsigned long>(out.data.size()),
                          &out.width, &out.height, &subsampling, &out.colourspace) != 0)
    return false;
  return out.width > 0 && out.height > 0;
}

// Whether decoding fits the budget: the file, the pixels and, for a progressive file, the
// decoder's coefficients of every component (two bytes per sample; the header does not say
// whether the file is progressive, so that is assumed).
bool FitsDecodeBudget(const Header& h) {
  const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
  if (pixels > kMaxImagePixels) return false;
  const uint64_t components =
      h.colourspace == TJCS_GRAY ? 1 : (h.colourspace == TJCS_CMYK || h.colourspace == TJCS_YCCK) ? 4 : 3;
  return h.data.size() + pixels * (4 + 2 * components) <= kMaxDecodeBytes;
}

}  // namespace

void LoadJpeg(const std::wstring& path, Image& image) {
  Header h;
  if (!ReadHeader(path, h)) return;
  if (!CodedImageFitsFile(h.width, h.height, h.data.size(), kMaxPixelsPerByte) ||
      !FitsDecodeBudget(h))
    return;
  image.Resize(static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height), 0xFFFFFFFFu);
  // A decoding error is not reported: what was not decoded keeps the white fill.
  tjDecompress2(Decompressor(), h.data.data(), static_cast<unsigned long>(h.data.size()),
                reinterpret_cast<unsigned char*>(image.pixels.data()), h.width, h.width * 4,
                h.height, TJPF_BGRX, 0);
  for (uint32_t& p : image.pixels) p |= 0xFF000000u;
}

ImageSize GetJpegSize(const std::wstring& path) {
  Header h;
  if (!ReadHeader(path, h)) return {};
  return {static_cast<uint32_t>(h.width), static_cast<uint32_t>(h.height)};
}

}  // namespace image_readers
