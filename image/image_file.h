#pragma once
// Recognising the kind of an image file, and the size limits every reader shares.
#include <cstdint>
#include <string>

enum class ImageKind { None, Bmp, Dds, Png, Jpeg, Gif, Tiff, Tga };

// Looks at the first 8 bytes, then (for TGA only) at the name.
ImageKind DetectImageKind(const std::wstring& path);
// Size in bytes of the file, 0 when it cannot be measured.
uint64_t ImageFileSize(const std::wstring& path);

// A header may ask for more pixels than its file can hold. For the formats whose data is
// stored plainly (BMP, TGA, DDS) we accept an image only when it takes at most this many bytes
// of memory per byte of file: that covers every complete file (DXT1, the densest, needs 8) and
// short files down to a small fraction of their data, while a 100-byte header that claims
// 65535 x 65535 pixels is refused instead of asking for 16 GiB.
constexpr uint64_t kMaxImageBytesPerFileByte = 64;
// Below this size an image is accepted whatever its file: the memory is harmless, and short or
// unusually dense files of ordinary sizes keep the behaviour their readers promise.
constexpr uint64_t kAlwaysAcceptedImageBytes = uint64_t{16} << 20;
// However small or dense its file, no image is decoded beyond 2^26 pixels (8192 x 8192, the
// largest texture the devices we target take, 256 MiB of pixels). Every reader stays within
// this, so a hostile header cannot make one decode hold more than about 1 GiB.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;
// What one decode may hold at once besides the caller's memory: the pixels, a whole file read
// into memory and the decoder's own buffers.
constexpr uint64_t kMaxDecodeBytes = uint64_t{768} << 20;
// Whether width x height pixels are within kMaxImagePixels (and so addressable).
bool ImageFitsMemory(uint64_t width, uint64_t height);
bool PlainImageFitsFile(uint64_t width, uint64_t height, uint64_t fileSize);

// Compressed formats can describe far more pixels than they hold bytes, but each coding has a
// densest case; an image beyond it cannot be filled by the file. `pixelsPerByte` is that
// ceiling for the format. Both limits accept any image of kAlwaysAcceptedImageBytes or less.
bool CodedImageFitsFile(uint64_t width, uint64_t height, uint64_t fileSize,
                        uint64_t pixelsPerByte);

// Little-endian header fields.
inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
