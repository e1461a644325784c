// GIF through giflib: the first image of the file, placed on the logical screen, with the
// transparent colour of its graphic control block as alpha 0.
#include <gif_lib.h>

#include <vector>

#include "image/image_file.h"
#include "image/readers.h"
#include "platform/text.h"

namespace image_readers {
namespace {

// An LZW code stands for one string of its table, and a string of n pixels needs a table (and
// so a code width) of at least log2(n) bits: the densest stream spends 12 bits on 4096 pixels,
// under 2731 pixels per byte. The ceiling leaves room above that.
constexpr uint64_t kMaxPixelsPerByte = 4096;

class GifFile {
 public:
  explicit GifFile(const std::wstring& path) {
    int error = 0;
    m_gif = DGifOpenFileName(platform::ToUtf8(path).c_str(), &error);
  }
  ~GifFile() {
    if (m_gif) {
      int error = 0;
      DGifCloseFile(m_gif, &error);
    }
  }
  GifFileType* get() const { return m_gif; }

 private:
  GifFileType* m_gif = nullptr;
};

struct FirstImage {
  uint32_t canvasWidth = 0;
  uint32_t canvasHeight = 0;
  int transparent = -1;  // colour index shown as transparent, or -1
};

// Walks the records up to the first image's descriptor, keeping the last graphic control
// block before it. The logical screen is the canvas; a file that leaves it 0 gets the first
// image's extent instead. False when there is no image or the file cannot fill the canvas.
bool FindFirstImage(GifFileType* gif, uint64_t fileSize, FirstImage& out) {
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
        out.transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& d = gif->Image;
    out.canvasWidth = static_cast<uint32_t>(gif->SWidth);
    out.canvasHeight = static_cast<uint32_t>(gif->SHeight);
    if (out.canvasWidth == 0 || out.canvasHeight == 0) {
      out.canvasWidth = static_cast<uint32_t>(d.Left + d.Width);
      out.canvasHeight = static_cast<uint32_t>(d.Top + d.Height);
    }
    return out.canvasWidth > 0 && out.canvasHeight > 0 &&
           CodedImageFitsFile(out.canvasWidth, out.canvasHeight, fileSize, kMaxPixelsPerByte);
  }
}

// Decodes the first image's rows onto the canvas; false when its data is broken.
bool DecodeFirstImage(GifFileType* gif, const FirstImage& first, Image& image) {
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = 0xFF000000u;  // an index beyond the colour table shows black
    if (map && map->Colors && i < map->ColorCount) {
      const GifColorType& c = map->Colors[i];
      colours[i] |= (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    }
  }
  if (first.transparent >= 0) colours[first.transparent] &= 0x00FFFFFFu;

  if (d.Width <= 0 || d.Height <= 0) return true;
  const int width = d.Width, height = d.Height;
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  // Interlaced images come in four passes over the rows.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
    for (int y = start; y < height; y += step) {
      if (DGifGetLine(gif, line.data(), width) != GIF_OK) return false;
      const int64_t cy = static_cast<int64_t>(d.Top) + y;
      if (cy < 0 || cy >= image.height) continue;
      uint32_t* row = image.pixels.data() + static_cast<size_t>(cy) * image.width;
      for (int x = 0; x < width; ++x) {
        const int64_t cx = static_cast<int64_t>(d.Left) + x;
        if (cx >= 0 && cx < image.width) row[cx] = colours[line[x]];
      }
    }
  }
  return true;
}

}  // namespace

void LoadGif(const std::wstring& path, Image& image) {
  GifFile file(path);
  if (!file.get()) return;
  FirstImage first;
  if (!FindFirstImage(file.get(), ImageFileSize(path), first)) return;
  // The canvas outside the first image shows nothing: transparent.
  image.Resize(first.canvasWidth, first.canvasHeight, 0x00000000u);
  if (!DecodeFirstImage(file.get(), first, image)) image = Image();
}

ImageSize GetGifSize(const std::wstring& path) {
  GifFile file(path);
  if (!file.get()) return {};
  FirstImage first;
  if (!FindFirstImage(file.get(), ImageFileSize(path), first)) return {};
  return {first.canvasWidth, first.canvasHeight};
}

}  // namespace image_readers
