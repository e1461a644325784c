// The land shared by the mountain and field scenes: one height map (red channel) laid over
// x, z in -384..384, shown with a height scale of 100 in the mountains and 35 in the
// field, its normal maps for both scales, and the two ground textures.
#include "assets.h"

namespace assetgen {

namespace {

constexpr int kMapSize = 1024;
constexpr double kWorld = 768.0;  // the map spans 768 units on both axes

// Height in 0..1 at world position (x, z). A valley follows the diagonal the field camera
// flies along (from (340, 340) toward (-60, -60)); ridged mountains rise on both sides.
double LandHeight(double x, double z) {
  // Broad massifs carry the mountains; ridged noise carves crests and gullies into them.
  double massif = 0.5 + 0.5 * Fbm2(x / 260.0, z / 260.0, 4, 0, 12);
  double s = 1.0 / 230.0;
  // A gentle warp bends the crests away from the noise lattice.
  double wx = x * s + 0.25 * Fbm2(x / 400.0, z / 400.0, 2, 0, 71);
  double wz = z * s + 0.25 * Fbm2(x / 400.0 + 9.3, z / 400.0 - 4.1, 2, 0, 72);
  double ridges = Ridged2(wx, wz, 6, 0, 11);
  double rolling = 0.5 + 0.5 * Fbm2(x / 120.0, z / 120.0, 5, 0, 13);
  // Distance from the valley line x = z, with the valley meandering a little.
  double meander = 45 * std::sin((x + z) / 170.0) + 20 * Fbm2((x + z) / 300.0, 3.7, 2, 0, 17);
  double d = std::fabs(x - z + meander) / std::sqrt(2.0);
  double mountain = SmoothStep(35, 240, d);
  // A higher wall of peaks in the far corner that both cameras look toward.
  double far = SmoothStep(-100, -380, (x + z) / std::sqrt(2.0));
  mountain = 1 - (1 - mountain) * (1 - 0.95 * far);  // a smooth union, no crease
  double valleyFloor = 0.06 + 0.08 * rolling;
  double peaks = std::pow(0.4 * massif + 0.6 * ridges * (0.35 + 0.65 * massif), 1.5) * 1.5;
  double h = valleyFloor + mountain * peaks;
  // Keep the edges low enough that the second mountain shot, at height 100 along z = 430,
  // looks over them rather than into them.
  double edge = SmoothStep(300, 384, std::max(std::fabs(x), std::fabs(z)));
  h *= 1 - 0.3 * edge;
  return Clamp(h, 0, 1);
}

struct HeightField {
  std::vector<float> exact;  // 0..1 before quantisation: smooth normals come from these
  std::vector<float> h;      // 0..1 as stored in the byte the scenes read
};

const HeightField& Land() {
  static const HeightField field = [] {
    HeightField f;
    f.h.resize(size_t(kMapSize) * kMapSize);
    f.exact.resize(f.h.size());
    for (int row = 0; row < kMapSize; ++row)
      for (int col = 0; col < kMapSize; ++col) {
        double x = (col + 0.5) / kMapSize * kWorld - kWorld / 2;
        double z = kWorld / 2 - (row + 0.5) / kMapSize * kWorld;
        float v = float(LandHeight(x, z));
        f.exact[size_t(row) * kMapSize + col] = v;
        f.h[size_t(row) * kMapSize + col] = ToByte(v) / 255.0f;
      }
    return f;
  }();
  return field;
}

Canvas HeightImage() {
  const HeightField& f = Land();
  Canvas c(kMapSize, kMapSize);
  for (size_t i = 0; i < f.h.size(); ++i) c.px[i] = {f.h[i], f.h[i], f.h[i], 1};
  return c;
}

Canvas LandNormals(double heightScale) {
  const HeightField& f = Land();
  std::vector<float> world(f.h.size());
  // Normals from the heights before they were rounded to bytes: the rounding would
  // otherwise show as contour lines in the lighting.
  for (size_t i = 0; i < f.h.size(); ++i) world[i] = float(f.exact[i] * heightScale);
  return NormalMap(world, kMapSize, kMapSize, kWorld / kMapSize, false);
}

// Rock with lichen and grass in its hollows; tiles seamlessly.
Canvas MountainGround() {
  const int n = 512;
  Canvas c(n, n);
  Color rock = Rgb(0x6E665C), rockDark = Rgb(0x3E3A36), grass = Rgb(0x4F6B34), lichen = Rgb(0x8A8A5C);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u = double(x) / n, v = double(y) / n;
      double strata = Fbm2(u * 8, v * 8, 6, 8, 201);
      double cracks = Ridged2(u * 6, v * 6, 5, 6, 202);
      double patches = Fbm2(u * 4, v * 4, 5, 4, 203);
      Color col = Mix(rockDark, rock, Clamp01(float(0.55 + 0.8 * strata)));
      col = Mix(col, rockDark, Clamp01(float((cracks - 0.55) * 2.5)));
      col = Mix(col, grass, Clamp01(float((patches - 0.05) * 3)));
      col = Mix(col, lichen, Clamp01(float((Fbm2(u * 16, v * 16, 3, 16, 204) - 0.35) * 3)) * 0.5f);
      float grain = float(0.92 + 0.16 * Hash01(x, y, 205));
      c.At(x, y) = {col.r * grain, col.g * grain, col.b * grain, 1};
    }
  return c;
}

// Meadow soil: greens with a few bare patches and flowers; tiles seamlessly.
Canvas FieldGround() {
  const int n = 512;
  Canvas c(n, n);
  Color deep = Rgb(0x2F5A1E), light = Rgb(0x6F9A35), soil = Rgb(0x6B5535), dry = Rgb(0x9AA050);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u = double(x) / n, v = double(y) / n;
      double a = Fbm2(u * 6, v * 6, 6, 6, 301);
      double b = Fbm2(u * 3, v * 3, 4, 3, 302);
      Color col = Mix(deep, light, Clamp01(float(0.5 + 1.2 * a)));
      col = Mix(col, dry, Clamp01(float((b - 0.2) * 2.5)) * 0.6f);
      col = Mix(col, soil, Clamp01(float((Fbm2(u * 5, v * 5, 5, 5, 303) - 0.38) * 4)));
      float grain = float(0.9 + 0.2 * Hash01(x, y, 304));
      col = Scale(col, grain);
      // Scattered small flowers.
      uint32_t hsh = Hash(x / 4, y / 4, 305);
      if ((hsh & 1023) < 3 && (x & 3) && (y & 3)) col = (hsh & 1024) ? Rgb(0xF2E8F0) : Rgb(0xF4D23C);
      col.a = 1;
      c.At(x, y) = col;
    }
  return c;
}

}  // namespace

std::vector<Job> TerrainJobs() {
  return {
      [](const Options&) { return std::vector<OutputFile>{PngFile("Mountain/height.png", HeightImage())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Mountain/normal.png", LandNormals(100.0))}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Field/normal.png", LandNormals(35.0))}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Mountain/ground.png", MountainGround())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Field/ground.png", FieldGround())}; },
  };
}

}  // namespace assetgen
