#pragma once
// The engine's picture: width x height pixels, 4 bytes each in the memory order blue, green,
// red, alpha (the word 0xAARRGGBB), rows top to bottom without gaps.
#include <cstdint>
#include <string>
#include <vector>

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Image {
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;

  Image() = default;
  Image(uint32_t w, uint32_t h) { Resize(w, h, 0xFFFFFFFFu); }
  // Decodes a file; the empty image when it cannot be read or is of no supported kind.
  explicit Image(const std::wstring& path);

  void Resize(uint32_t w, uint32_t h, uint32_t fill);
  bool IsEmpty() const { return pixels.empty(); }

  // Width and height from the file's header, without decoding; 0 x 0 when unrecognised.
  static ImageSize GetFileSize(const std::wstring& path);
};
