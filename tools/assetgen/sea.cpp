// The sea: a swell that tiles seamlessly (the scenes slide their texture window along the
// map's second axis and wrap), its normals at the sea's height scale, and the water colour.
#include "assets.h"

namespace assetgen {

namespace {

constexpr int kSeaSize = 512;
constexpr double kSeaWorld = 384.0;   // one map covers two 192-unit tiles
constexpr double kSeaHeightScale = 7.5;

// The swell in 0..1, before rounding to bytes.
const std::vector<float>& Swell() {
  static const std::vector<float> field = [] {
    const int n = kSeaSize;
    struct Wave { int kx, ky; double amp, phase, sharp; };
    std::vector<Wave> waves;
    Rng rng(777);
    // Long swell travelling along the second axis, with a few crossing trains; integer
    // wave numbers keep every wave periodic over the map.
    const int table[][2] = {{0, 3}, {1, 4}, {-1, 5}, {2, 6}, {-2, 7}, {1, 9}, {-3, 10}, {3, 12},
                            {0, 14}, {-4, 15}, {5, 17}, {-2, 21}, {6, 24}, {-7, 27}, {4, 31}, {-9, 35}};
    for (auto& k : table) {
      double len = std::sqrt(double(k[0] * k[0] + k[1] * k[1]));
      waves.push_back({k[0], k[1], std::pow(len, -1.25), rng.Range(0, 2 * kPi), len < 8 ? 1.6 : 0.8});
    }
    std::vector<double> h(size_t(n) * n);
    double lo = 1e9, hi = -1e9;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        double u = double(x) / n, v = double(y) / n;
        double sum = 0;
        for (const Wave& w : waves) {
          double ph = 2 * kPi * (w.kx * u + w.ky * v) + w.phase;
          // Peaked crests and broad troughs, as a real swell has.
          sum += w.amp * (std::exp(w.sharp * (std::cos(ph) - 1)) - 0.4);
        }
        sum += 0.05 * Fbm2(u * 16, v * 16, 4, 16, 778);
        h[size_t(y) * n + x] = sum;
        lo = std::min(lo, sum);
        hi = std::max(hi, sum);
      }
    std::vector<float> out(h.size());
    for (size_t i = 0; i < h.size(); ++i) out[i] = float((h[i] - lo) / (hi - lo) * 0.94 + 0.03);
    return out;
  }();
  return field;
}

Canvas SeaHeight() {
  const std::vector<float>& s = Swell();
  Canvas c(kSeaSize, kSeaSize);
  for (size_t i = 0; i < s.size(); ++i) c.px[i] = {s[i], s[i], s[i], 1};
  return c;
}

Canvas SeaNormal() {
  const std::vector<float>& s = Swell();
  std::vector<float> world(s.size());
  for (size_t i = 0; i < s.size(); ++i) world[i] = float(s[i] * kSeaHeightScale);
  return NormalMap(world, kSeaSize, kSeaSize, kSeaWorld / kSeaSize, true);
}

// Deep blue-green water with lighter streaks where the light plays under the surface.
Canvas SeaColour() {
  const int n = 512;
  Canvas c(n, n);
  Color deep = Rgb(0x0B3A5A), mid = Rgb(0x176A86), light = Rgb(0x3FA3B0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u = double(x) / n, v = double(y) / n;
      double body = Fbm2(u * 4, v * 4, 5, 4, 801);
      double caustic = Ridged2(u * 8 + 0.3 * body, v * 8, 4, 8, 802);
      Color col = Mix(deep, mid, Clamp01(float(0.5 + body)));
      col = Mix(col, light, Clamp01(float((caustic - 0.55) * 2.2)) * 0.6f);
      col.a = 1;
      c.At(x, y) = col;
    }
  return c;
}

}  // namespace

std::vector<Job> SeaJobs() {
  return {
      [](const Options&) { return std::vector<OutputFile>{PngFile("Sea/height.png", SeaHeight())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Sea/normal.png", SeaNormal())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Sea/sea.png", SeaColour())}; },
  };
}

}  // namespace assetgen
