#include "image/image.h"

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

// UNFINISHED: the file readers are not built yet; every file reads as the empty image.
Image::Image(const std::wstring&) {}
ImageSize Image::GetFileSize(const std::wstring&) { return {}; }
