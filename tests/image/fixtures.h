#pragma once
// Small image files written by the tests themselves, byte by byte or through the libraries'
// own writers, in a folder that lives as long as the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/temp_dir.h"

namespace image_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Pixel word 0xAARRGGBB from its channels.
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_dir.empty()) << "no temporary directory"; }
  std::string NarrowPath(const std::string& name) const { return (m_dir / name).string(); }
  std::wstring Path(const std::string& name) const { return (m_dir / name).wstring(); }
  std::wstring Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(m_dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  Bytes ReadBack(const std::string& name) const {
    std::ifstream in(m_dir / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  // A fresh directory for each test, removed with the fixture.
  test_support::TempDir m_tmp{"plume_image"};
  const std::filesystem::path& m_dir = m_tmp.Path();
};

// A bitmap file: 54-byte header, then `payload` (palette and rows exactly as given).
inline Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, const Bytes& payload,
                     uint32_t compression = 0, uint32_t infoSize = 40) {
  Bytes b = {'B', 'M'};
  Put32(b, static_cast<uint32_t>(54 + payload.size()));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, infoSize);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  while (b.size() < 54) b.push_back(0);
  Append(b, payload);
  return b;
}

// A Truevision file: 18-byte header, `idLength` bytes of image ID, then `data`.
inline Bytes MakeTga(uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor,
                     const Bytes& data, uint8_t idLength = 0) {
  Bytes b = {idLength, 0, 2};
  while (b.size() < 12) b.push_back(0);
  Put16(b, width);
  Put16(b, height);
  b.push_back(bits);
  b.push_back(descriptor);
  for (int i = 0; i < idLength; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
  Append(b, data);
  return b;
}

struct DdsDesc {
  uint32_t width = 4, height = 4;
  uint32_t fourCc = 0;
  uint32_t bitCount = 0;
  uint32_t redMask = 0, blueMask = 0;
  uint32_t caps2 = 0;
};

constexpr uint32_t Code(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
         (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[3]) << 24);
}

// A DirectDraw surface file: 128-byte header, then `data`.
inline Bytes MakeDds(const DdsDesc& d, const Bytes& data) {
  Bytes b(128 + data.size(), 0);
  std::copy(data.begin(), data.end(), b.begin() + 128);
  auto at = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'D'; b[1] = 'D'; b[2] = 'S'; b[3] = ' ';
  at(4, 124);
  at(12, d.height);
  at(16, d.width);
  at(76, 32);
  at(84, d.fourCc);
  at(88, d.bitCount);
  at(92, d.redMask);
  at(100, d.blueMask);
  at(112, d.caps2);
  return b;
}

// A minimal little-endian grey TIFF of one uncompressed strip holding `data`.
inline Bytes MinimalTiff(uint32_t width, uint32_t height, const Bytes& data) {
  Bytes b = {'I', 'I', 42, 0};
  Put32(b, 8);
  const uint16_t count = 8;
  const uint32_t dataOffset = 8 + 2 + count * 12 + 4;
  Put16(b, count);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, 1);
    if (type == 3) {
      Put16(b, value);
      Put16(b, 0);
    } else {
      Put32(b, value);
    }
  };
  entry(256, 4, width);                                   // image width
  entry(257, 4, height);                                  // image length
  entry(258, 3, 8);                                       // bits per sample
  entry(259, 3, 1);                                       // no compression
  entry(262, 3, 1);                                       // black is zero
  entry(273, 4, dataOffset);                              // strip offset
  entry(278, 4, height);                                  // rows per strip
  entry(279, 4, static_cast<uint32_t>(data.size()));      // strip byte count
  Put32(b, 0);
  Append(b, data);
  return b;
}

}  // namespace image_test
