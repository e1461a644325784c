// The day: light colour ramp and the two sky images (x = time of day over 512 columns,
// y = elevation from the zenith at the top to the nadir at the bottom), the lens-flare
// sprites and the logo.
#include "assets.h"

namespace assetgen {

namespace {

constexpr int kSkyWidth = 512;
constexpr int kSkyHeight = 512;  // row 256 is the horizon

// Height of the sun (sine of its elevation) at a time of day, on the demo's orbit: the
// orbit is tilted by one radian, so the sun peaks at about 33 degrees at noon.
double SunHeight(double secondsOfDay) {
  double theta = secondsOfDay / 86400.0 * 2 * kPi;
  return -std::cos(theta) * std::cos(-1.0);
}

struct SkyPalette {
  Color nightZenith, nightHorizon, dayZenith, dayHorizon, duskZenith, duskHorizon, glow, below;
  float haze;  // how far the horizon colour climbs up the sky
};

const SkyPalette kMountainSky = {
    Rgb(0x03050E), Rgb(0x0B1226), Rgb(0x2A5FB8), Rgb(0xB9D3EE), Rgb(0x2B2F66),
    Rgb(0xF08A4B), Rgb(0xFF6A2A), Rgb(0x3A4048), 0.45f};
const SkyPalette kSeaSky = {
    Rgb(0x02060F), Rgb(0x0A1A2E), Rgb(0x3C7CCB), Rgb(0xD6E8F4), Rgb(0x34306A),
    Rgb(0xF4A05E), Rgb(0xFF7B3A), Rgb(0x1E4660), 0.6f};

Color SkyColor(const SkyPalette& p, double elevationDeg, double sun) {
  float day = float(SmoothStep(-0.06, 0.28, sun));
  float dusk = float(std::exp(-(sun / 0.17) * (sun / 0.17)));
  Color zen = Mix(p.nightZenith, p.dayZenith, day);
  Color hor = Mix(p.nightHorizon, p.dayHorizon, day);
  zen = Mix(zen, p.duskZenith, dusk * 0.55f);
  hor = Mix(hor, p.duskHorizon, dusk * 0.85f);
  if (elevationDeg >= 0) {
    float t = float(std::pow(elevationDeg / 90.0, p.haze));
    Color c = Mix(hor, zen, t);
    // A band of afterglow hugs the horizon around sunrise and sunset.
    float band = dusk * float(std::exp(-elevationDeg / 7.0));
    c = Add(c, Scale(p.glow, 0.35f * band));
    c.a = 1;
    return c;
  }
  // Below the horizon: the haze thickens into the colour of what lies underneath.
  Color under = Mix(Scale(p.below, 0.15f + 0.85f * day), hor, 0.25f);
  float t = float(std::pow(-elevationDeg / 90.0, 0.35));
  Color c = Mix(hor, under, t);
  c.a = 1;
  return c;
}

Canvas MakeSky(const SkyPalette& p) {
  Canvas c(kSkyWidth, kSkyHeight);
  for (int x = 0; x < kSkyWidth; ++x) {
    // Column x is read for times 169 x .. 169 x + 168; use the middle of that span.
    double sun = SunHeight(169.0 * x + 84.0);
    for (int y = 0; y < kSkyHeight; ++y) {
      double elevation = 90.0 - 180.0 * (y + 0.5) / kSkyHeight;
      if (y == kSkyHeight / 2) elevation = 0;  // the horizon row holds the horizon colour
      c.At(x, y) = SkyColor(p, elevation, sun);
    }
  }
  return c;
}

// Sunlight: warm white by day, orange when low, a dim blue moonlight at night.
Canvas MakeLightRamp() {
  const int w = 512, h = 16;
  Canvas c(w, h);
  Color night = Rgb(0x141C33), low = Rgb(0xFF9248), day = Rgb(0xFFF6E6);
  for (int x = 0; x < w; ++x) {
    double sun = SunHeight(169.0 * x + 84.0);
    Color col = Mix(night, low, float(SmoothStep(-0.14, 0.02, sun)));
    col = Mix(col, day, float(SmoothStep(0.02, 0.32, sun)));
    col.a = 1;
    for (int y = 0; y < h; ++y) c.At(x, y) = col;
  }
  return c;
}

// Sprites are tinted by the caller, so each carries alpha over its full range.
Canvas NormaliseAlpha(Canvas c) {
  float peak = 0;
  for (const Color& p : c.px) peak = std::max(peak, p.a);
  if (peak > 0)
    for (Color& p : c.px) p.a = Clamp01(p.a / peak);
  return c;
}

// Flare sprites. flare0: soft coloured disc; flare1: hexagonal ghost; flare2: the large
// ghost, a faint disc with a soft rim; flare3: the streak, a horizontal line tapering to its
// ends.
Canvas MakeDiscGhost() {
  const int n = 128;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
      double r = std::sqrt(dx * dx + dy * dy);
      double body = 1 - SmoothStep(0.72, 0.95, r);
      double rim = std::exp(-std::pow((r - 0.84) / 0.06, 2));
      float a = float(Clamp(0.35 * body + 0.5 * rim, 0, 1));
      c.At(x, y) = {float(0.75 + 0.25 * r), float(0.9 - 0.1 * r), 1.0f, a};
    }
  return c;
}

Canvas MakeHexGhost() {
  const int n = 128;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
      // Distance to a regular hexagon's edge: the largest projection on its three normals.
      double d = 0;
      for (int k = 0; k < 3; ++k) {
        double a = kPi / 3 * k + kPi / 6;
        d = std::max(d, std::fabs(dx * std::cos(a) + dy * std::sin(a)));
      }
      double inside = 1 - SmoothStep(0.74, 0.8, d);
      double edge = std::exp(-std::pow((d - 0.77) / 0.03, 2));
      double centre = std::exp(-(dx * dx + dy * dy) * 3);
      float a = float(Clamp(0.18 * inside + 0.25 * edge + 0.1 * centre * inside, 0, 1));
      c.At(x, y) = {1.0f, float(0.85 + 0.1 * d), float(0.7 + 0.2 * d), a};
    }
  return c;
}

Canvas MakeHalo() {
  // The largest ghost, drawn up to seven times the others' scale: at the same size as the other
  // ghost discs it keeps their proportions (2, 4, 7) on screen. A faint body and a soft rim,
  // only a breath of colour across it (cool inside, warm outside) so it stays a ghost of the
  // sun's white light rather than a rainbow.
  const int n = 128;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
      double r = std::sqrt(dx * dx + dy * dy);
      double body = 1 - SmoothStep(0.55, 0.92, r);
      double rim = std::exp(-std::pow((r - 0.84) / 0.07, 2));
      float a = float(Clamp(0.12 * body + 0.45 * rim, 0, 1));
      float warm = float(SmoothStep(0.7, 0.95, r));
      c.At(x, y) = {0.88f + 0.12f * warm, 0.95f, 1.0f - 0.14f * warm, a};
    }
  return c;
}

Canvas MakeStreak() {
  const int w = 512, h = 32;
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double u = (x + 0.5 - w / 2.0) / (w / 2.0), v = (y + 0.5 - h / 2.0) / (h / 2.0);
      double along = std::pow(1 - std::fabs(u), 2.2);
      double across = std::exp(-v * v * 18) + 0.25 * std::exp(-v * v * 3);
      float a = float(Clamp(along * across, 0, 1));
      c.At(x, y) = {1.0f, 0.95f, 0.88f, a};
    }
  return c;
}

// The logo: the title in thin geometric capitals, built from line segments, with a row of
// glowing lanterns hanging above it.
Canvas MakeLogo() {
  const int w = 640, h = 200;
  // Letters on a 4 x 6 grid (x right, y down), as strokes.
  struct Seg { float x0, y0, x1, y1; };
  auto letter = [](char ch) -> std::vector<Seg> {
    switch (ch) {
      case 'F': return {{0, 0, 0, 6}, {0, 0, 3.6f, 0}, {0, 2.9f, 2.8f, 2.9f}};
      case 'A': return {{0, 6, 2, 0}, {2, 0, 4, 6}, {0.8f, 3.8f, 3.2f, 3.8f}};
      case 'R': return {{0, 6, 0, 0}, {0, 0, 2.8f, 0}, {2.8f, 0, 3.6f, 0.8f}, {3.6f, 0.8f, 3.6f, 2.1f},
                        {3.6f, 2.1f, 2.8f, 2.9f}, {2.8f, 2.9f, 0, 2.9f}, {1.8f, 2.9f, 3.8f, 6}};
      case 'L': return {{0, 0, 0, 6}, {0, 6, 3.4f, 6}};
      case 'N': return {{0, 6, 0, 0}, {0, 0, 3.6f, 6}, {3.6f, 6, 3.6f, 0}};
      case 'T': return {{0, 0, 4, 0}, {2, 0, 2, 6}};
      case 'E': return {{3.6f, 0, 0, 0}, {0, 0, 0, 6}, {0, 6, 3.6f, 6}, {0, 2.9f, 2.8f, 2.9f}};
      case 'S': return {{3.6f, 0.5f, 3.1f, 0}, {3.1f, 0, 0.6f, 0}, {0.6f, 0, 0, 0.6f}, {0, 0.6f, 0, 2.3f},
                        {0, 2.3f, 0.6f, 2.9f}, {0.6f, 2.9f, 3.0f, 2.9f}, {3.0f, 2.9f, 3.6f, 3.5f},
                        {3.6f, 3.5f, 3.6f, 5.4f}, {3.6f, 5.4f, 3.0f, 6}, {3.0f, 6, 0.5f, 6}, {0.5f, 6, 0, 5.5f}};
      default: return {};
    }
  };
  const std::string title = "FAR LANTERNS";
  const float unit = 7.0f, advance = 6.2f * unit, space = 3.5f * unit;
  float total = 0;
  for (char ch : title) total += ch == ' ' ? space : advance;
  total -= advance - 4 * unit;
  float ox = (w - total) / 2, oy = 112;
  std::vector<Seg> segs;
  float pen = ox;
  for (char ch : title) {
    if (ch == ' ') { pen += space; continue; }
    for (Seg s : letter(ch)) segs.push_back({pen + s.x0 * unit, oy + s.y0 * unit, pen + s.x1 * unit, oy + s.y1 * unit});
    pen += advance;
  }
  struct Lantern { float x, y, r; Color c; };
  std::vector<Lantern> lanterns;
  Rng rng(2012);
  for (int i = 0; i < 7; ++i) {
    float x = float(w / 2 + (i - 3) * 62 + rng.Range(-10, 10));
    float y = float(52 + rng.Range(-18, 14));
    lanterns.push_back({x, y, float(8 + rng.Range(0, 4)), Mix(Rgb(0xFFB347), Rgb(0xFF7A3D), float(rng.Uniform()))});
  }
  Canvas c(w, h);
  const int ss = 3;  // supersampling for clean edges
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float cover = 0, glow = 0;
      Color lamp{0, 0, 0, 0};
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          double px = x + (sx + 0.5) / ss, py = y + (sy + 0.5) / ss;
          double d = 1e9;
          for (const Seg& s : segs) d = std::min(d, SegmentDistance(px, py, s.x0, s.y0, s.x1, s.y1));
          cover += d < 1.6 ? 1.f : 0.f;
          glow += float(std::exp(-d * d / 40.0));
        }
      cover /= ss * ss;
      glow /= ss * ss;
      double px = x + 0.5, py = y + 0.5;
      for (const Lantern& l : lanterns) {
        double dx = px - l.x, dy = (py - l.y) * 0.8;
        double r = std::sqrt(dx * dx + dy * dy);
        float body = float(1 - SmoothStep(l.r - 1, l.r + 0.5, r));
        float halo = float(std::exp(-r * r / (l.r * l.r * 6)));
        float k = std::max(body, halo * 0.6f);
        if (k > lamp.a) lamp = {Lerp(l.c.r, 1, body * 0.6f), Lerp(l.c.g, 0.95f, body * 0.6f), Lerp(l.c.b, 0.8f, body * 0.6f), k};
        // The string each lantern hangs from.
        if (std::fabs(px - l.x) < 0.6 && py < l.y - l.r) lamp.a = std::max(lamp.a, 0.35f);
      }
      Color text = {0.93f, 0.96f, 1.0f, Clamp01(cover + glow * 0.35f)};
      Color out = lamp;
      out.a = Clamp01(lamp.a);
      if (text.a > 0) {
        Color t = text;
        float ta = t.a, oa = ta + out.a * (1 - ta);
        if (oa > 0) {
          out.r = (t.r * ta + out.r * out.a * (1 - ta)) / oa;
          out.g = (t.g * ta + out.g * out.a * (1 - ta)) / oa;
          out.b = (t.b * ta + out.b * out.a * (1 - ta)) / oa;
        }
        out.a = oa;
      }
      if (out.a == 0) out = {0.93f, 0.96f, 1.0f, 0};
      c.At(x, y) = out;
    }
  return c;
}

}  // namespace

std::vector<Job> SkyJobs() {
  return {
      [](const Options&) { return std::vector<OutputFile>{PngFile("Sun/lightPower.png", MakeLightRamp())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Mountain/sky.png", MakeSky(kMountainSky))}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Sea/sky.png", MakeSky(kSeaSky))}; },
      [](const Options&) {
        return std::vector<OutputFile>{PngFile("Sun/flare0.png", NormaliseAlpha(MakeDiscGhost())),
                                       PngFile("Sun/flare1.png", NormaliseAlpha(MakeHexGhost())),
                                       PngFile("Sun/flare2.png", NormaliseAlpha(MakeHalo())),
                                       PngFile("Sun/flare3.png", NormaliseAlpha(MakeStreak()))};
      },
      [](const Options&) { return std::vector<OutputFile>{PngFile("logo.png", MakeLogo())}; },
  };
}

}  // namespace assetgen
