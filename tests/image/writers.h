/*
 * Turns plain in-memory samples into small JPEG, GIF and TIFF files, so a test knows which pixels
 * it should read back. JPEGs are returned as bytes, which a test can cut or patch before storing
 * them, while GIF and TIFF are written straight to a path from a descriptor that defaults to a 2 x
 * 2 picture. Sample buffers are not measured against the stated size, so the caller must supply
 * enough of them. Failure shows as an empty result or as false.
 */
#pragma once
// Fixture files made with the libraries' own writers (PNG's is shared: support/png_writer.h).
#include <gif_lib.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "support/png_writer.h"

namespace image_test {

using test_support::PngDesc;
using test_support::WritePng;

// Compresses `pixels` (`channels` 1 = grey or 3 = RGB bytes per pixel) to a JPEG.
inline Bytes EncodeJpeg(const Bytes& pixels, int width, int height, int channels, int quality,
                        int subsampling) {
  tjhandle tj = tjInitCompress();
  // A null buffer lets the library allocate the output, which is why it goes back through tjFree
  // once the bytes are copied. The 0 after the width in the call means rows without padding.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, pixels.data(), width, 0, height, channels == 1 ? TJPF_GRAY : TJPF_RGB,
                       &out, &size, subsampling, quality, 0);
  Bytes result;
  if (rc == 0) result.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return result;
}

// Finds the first start-of-frame marker (0xFFC0..0xFFC2) of a baseline or progressive file.
inline size_t JpegFrameHeader(const Bytes& jpeg) {
  // Stopping nine bytes before the end keeps the size fields, at offsets 5 to 8 from the marker,
  // inside the buffer.
  for (size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) return i;
  // A JPEG starts with 0xFF 0xD8, so offset 0 can stand for "not found".
  return 0;
}

// Sets the width and height of a JPEG's frame header.
inline void SetJpegSize(Bytes& jpeg, uint16_t width, uint16_t height) {
  const size_t sof = JpegFrameHeader(jpeg);
  // Marker, segment length and precision take the first five bytes; then come height and width,
  // high byte first. 65000 is stored as 0xFD 0xE8. The file must contain a frame header.
  jpeg[sof + 5] = static_cast<uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<uint8_t>(height);
  jpeg[sof + 7] = static_cast<uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<uint8_t>(width);
}

struct GifDesc {
  int screenWidth = 2, screenHeight = 2;
  int left = 0, top = 0, width = 2, height = 2;
  bool interlaced = false;
  std::vector<GifColorType> colours;  // a power of two in size
  int transparent = -1;
  Bytes indices;  // width x height, rows top to bottom
};

inline bool WriteGif(const std::string& path, const GifDesc& d) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  // Selects GIF89, which the transparency extension needs. It must come before the screen
  // descriptor, because the file header is written with that.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(d.colours.size()), d.colours.data());
  bool ok = EGifPutScreenDesc(gif, d.screenWidth, d.screenHeight, 8, 0, map) == GIF_OK;
  if (ok && d.transparent >= 0) {
    // The 1 flags a transparent index, the two zeros are the delay, and the index comes last. The
    // block applies to the image that follows it, so it precedes the image descriptor.
    GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(d.transparent)};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, d.left, d.top, d.width, d.height, d.interlaced, nullptr) ==
                 GIF_OK;
  // Interlaced images are written in pass order.
  std::vector<int> order;
  if (d.interlaced) {
    // A height of 5 gives the order 0, 4, 2, 1, 3.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < d.height; y += step[p]) order.push_back(y);
  } else {
    for (int y = 0; y < d.height; ++y) order.push_back(y);
  }
  Bytes row(static_cast<size_t>(d.width));
  for (int y : order) {
    // Leaves the loop rather than the function, so the map and the file are still released after a
    // failure.
    if (!ok) break;
    std::copy(d.indices.begin() + y * d.width, d.indices.begin() + (y + 1) * d.width, row.begin());
    ok = EGifPutLine(gif, row.data(), d.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return ok;
}

struct TiffDesc {
  uint32_t width = 2, height = 2;
  int samples = 4;              // 1 grey, 3 RGB, 4 RGBA
  bool associatedAlpha = false;
  bool bigEndian = false;
  uint16_t compression = COMPRESSION_NONE;
  Bytes data;                   // 8-bit samples, rows top to bottom
};

inline bool WriteTiff(const std::string& path, const TiffDesc& d) {
  TIFF* t = TIFFOpen(path.c_str(), d.bigEndian ? "wb" : "wl");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, d.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, d.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, d.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, d.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, d.compression);
  // Puts the whole picture in one strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, d.height);
  // A fourth sample has to be declared as alpha, and as either premultiplied (associated) or not.
  if (d.samples == 4) {
    uint16_t extra = d.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  bool ok = true;
  Bytes row(static_cast<size_t>(d.width) * d.samples);
  for (uint32_t y = 0; y < d.height && ok; ++y) {
    // The library takes a writable row, so each one is copied out of the const data. For 2 pixels
    // of 4 samples, row 1 starts at byte 8.
    std::copy(d.data.begin() + y * row.size(), d.data.begin() + (y + 1) * row.size(), row.begin());
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

}  // namespace image_test
