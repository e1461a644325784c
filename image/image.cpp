#include "image/image.h"

#include <exception>

#include "image/image_file.h"
#include "image/readers.h"

using namespace image_readers;

void Image::Resize(uint32_t w, uint32_t h, uint32_t fill) {
  if (w == 0 || h == 0) {
    pixels.clear();
    width = height = 0;
    return;
  }
  if (w == width && h == height) return;
  pixels.assign(static_cast<size_t>(w) * h, fill);
  width = w;
  height = h;
}

Image::Image(const std::wstring& path) {
  // The readers keep within the pixel ceiling, but memory may still run out on a loaded
  // machine; a file that cannot be held is a file that cannot be read, never an abort.
  try {
    Image decoded;
    switch (DetectImageKind(path)) {
      case ImageKind::Bmp: LoadBmp(path, decoded); break;
      case ImageKind::Dds: LoadDds(path, decoded); break;
      case ImageKind::Png: LoadPng(path, decoded); break;
      case ImageKind::Jpeg: LoadJpeg(path, decoded); break;
      case ImageKind::Gif: LoadGif(path, decoded); break;
      case ImageKind::Tiff: LoadTiff(path, decoded); break;
      case ImageKind::Tga: LoadTga(path, decoded); break;
      case ImageKind::None: break;
    }
    *this = std::move(decoded);
  } catch (const std::exception&) {
    *this = Image();
  }
}

ImageSize Image::GetFileSize(const std::wstring& path) {
  try {
    switch (DetectImageKind(path)) {
      case ImageKind::Bmp: return GetBmpSize(path);
      case ImageKind::Dds: return GetDdsSize(path);
      case ImageKind::Png: return GetPngSize(path);
      case ImageKind::Jpeg: return GetJpegSize(path);
      case ImageKind::Gif: return GetGifSize(path);
      case ImageKind::Tiff: return GetTiffSize(path);
      case ImageKind::Tga: return GetTgaSize(path);
      case ImageKind::None: break;
    }
  } catch (const std::exception&) {
  }
  return {};
}
