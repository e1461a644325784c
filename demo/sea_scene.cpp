#include "demo/sea_scene.h"

#include <cmath>

std::array<double, 4> SeaTileWindow(int tile, int tick) {
  const int i = tile % 4, j = tile / 4;
  const double slide = tick / 6400.0;
  return {0.5, 0.5, 0.5 * i - (2 * i - 1) * 2 / 1031.0 + 0.25,
          0.5 * j - (2 * j - 1) * 2 / 1031.0 + slide};
}

namespace {

// Channels of a 0xAARRGGBB pixel as red, green, blue in 0..1 (alpha 0, as the water reads
// them).
Color4 Rgb(uint32_t pixel) {
  return {((pixel >> 16) & 0xFF) / 255.0, ((pixel >> 8) & 0xFF) / 255.0, (pixel & 0xFF) / 255.0,
          0.0};
}

}  // namespace

bool SeaSkyColors(const Image& seaSky, uint32_t columns, int32_t timeOfDay, Color4& horizon,
                  Color4& high) {
  // A clear noon: pale toward the horizon, deeper overhead.
  horizon = {0.72, 0.82, 0.92, 0.0};
  high = {0.36, 0.55, 0.85, 0.0};
  if (columns == 0) return false;
  const auto column =
      static_cast<uint64_t>(static_cast<double>(timeOfDay) / 86400.0 * (columns - 1));
  const uint64_t w = seaSky.width;
  const auto at = [&](uint64_t row, Color4& out) {
    if (column >= w || row >= seaSky.height) return false;
    const uint64_t index = column + row * w;
    if (index >= seaSky.pixels.size()) return false;
    out = Rgb(seaSky.pixels[index]);
    return true;
  };
  const bool both = at(256, horizon) && at(100, high);
  return both;
}
