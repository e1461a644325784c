// The field's sprites: four star images side by side, the night sky laid on the star
// sphere, grass blades cut out by alpha, and one butterfly wing.
#include "assets.h"

namespace assetgen {

namespace {

// Four stars of 64 x 64 side by side: a soft white point, a blue-white sparkle with
// diffraction spikes, a warm orange star with a halo and a small cyan point with a ring.
Canvas StarSheet() {
  const int n = 64;
  Canvas c(4 * n, n);
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
        double r2 = dx * dx + dy * dy, r = std::sqrt(r2);
        double core = std::exp(-r2 * 60), glow = std::exp(-r2 * 9);
        double fade = 1 - SmoothStep(0.8, 1.0, r);
        Color col;
        double a;
        switch (k) {
          case 0:
            col = Rgb(0xFFFFFF);
            a = core + 0.45 * glow;
            break;
          case 1: {
            double spikes = std::exp(-std::fabs(dx) * 40) * std::exp(-std::fabs(dy) * 2.5) +
                            std::exp(-std::fabs(dy) * 40) * std::exp(-std::fabs(dx) * 2.5);
            col = Rgb(0xCFE0FF);
            a = core + 0.3 * glow + 0.8 * spikes;
            break;
          }
          case 2:
            col = Mix(Rgb(0xFFF0D0), Rgb(0xFF9A4A), float(Clamp(r * 2, 0, 1)));
            a = core + 0.6 * std::exp(-r2 * 4);
            break;
          default: {
            double ring = std::exp(-std::pow((r - 0.55) / 0.06, 2));
            col = Rgb(0xB8F4FF);
            a = 1.2 * std::exp(-r2 * 120) + 0.25 * ring + 0.2 * glow;
            break;
          }
        }
        col.a = float(Clamp(a * fade, 0, 1));
        c.At(k * n + x, y) = col;
      }
  return c;
}

// The night sky on the star sphere: u runs around the vertical axis, v from the zenith to
// the nadir, as the sphere's texture coordinates do. A band of galactic light with dark
// dust lanes crosses it, over a dust of faint stars.
Canvas StarSky() {
  const int w = 1024, h = 512;
  Canvas c(w, h);
  // The band's great circle has this pole.
  double px = 0.35, py = 0.55, pz = 0.76;
  double pl = std::sqrt(px * px + py * py + pz * pz);
  px /= pl; py /= pl; pz /= pl;
  for (int y = 0; y < h; ++y) {
    double theta = (y + 0.5) / h * kPi;
    for (int x = 0; x < w; ++x) {
      double phi = (x + 0.5) / w * 2 * kPi;
      double dx = std::sin(theta) * std::cos(phi), dy = std::cos(theta), dz = std::sin(theta) * std::sin(phi);
      double across = dx * px + dy * py + dz * pz;
      double band = std::exp(-across * across / 0.03);
      double clumps = 0.5 + 0.5 * Fbm3(dx * 4, dy * 4, dz * 4, 6, 401);
      double dust = SmoothStep(0.1, 0.5, Fbm3(dx * 7 + 3, dy * 7, dz * 7, 5, 402));
      double glow = band * clumps * (1 - 0.75 * dust) * 0.55;
      double broad = std::exp(-across * across / 0.15) * 0.08;
      Color col = Add(Scale(Rgb(0x0A0E24), 1.0f), Scale(Mix(Rgb(0x8C7FD0), Rgb(0xE8D2B0), float(clumps)), float(glow + broad)));
      // Faint stars; more of them inside the band. The chance follows the pixel's true area
      // on the sphere so the poles do not crowd.
      double area = std::sin(theta);
      uint32_t hs = Hash(x, y, 403);
      double chance = (0.004 + 0.02 * band) * area;
      if ((hs >> 8) * (1.0 / 16777216.0) < chance) {
        float b = 0.3f + 0.7f * float((hs & 255) / 255.0);
        Color star = (hs & 3) == 0 ? Rgb(0xFFD6A8) : ((hs & 3) == 1 ? Rgb(0xB9CCFF) : Rgb(0xFFFFFF));
        col = Add(col, Scale(star, b));
      }
      col.a = 1;
      c.At(x, y) = col;
    }
  }
  return c;
}

// Blades of grass standing on the bottom edge, tips toward the top; opaque inside a blade
// and fully transparent around it (for alpha to coverage and alpha test).
Canvas Grass() {
  const int w = 256, h = 128, ss = 4;
  struct Blade { double x, tipX, top, width; Color base, tip; };
  std::vector<Blade> blades;
  Rng rng(5150);
  for (int i = 0; i < 46; ++i) {
    Blade b;
    b.x = rng.Range(4, w - 4);
    b.tipX = b.x + rng.Range(-22, 22);
    b.top = rng.Range(4, 70);
    b.width = rng.Range(2.5, 5.5);
    float hue = float(rng.Uniform());
    b.base = Mix(Rgb(0x1E4A12), Rgb(0x2C5A16), hue);
    b.tip = Mix(Rgb(0x7DB040), Rgb(0xB8C25A), float(rng.Uniform() * 0.6));
    blades.push_back(b);
  }
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float cover = 0;
      Color col{0, 0, 0, 0};
      float frontmost = -1;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          double px = x + (sx + 0.5) / ss, py = y + (sy + 0.5) / ss;
          for (size_t i = 0; i < blades.size(); ++i) {
            const Blade& b = blades[i];
            if (py < b.top || py > h) continue;
            double t = (h - py) / (h - b.top);        // 0 at the root, 1 at the tip
            double cx = b.x + (b.tipX - b.x) * t * t;  // blades bend more toward the tip
            double half = b.width * (1 - t) * 0.5 + 0.15;
            if (std::fabs(px - cx) <= half) {
              cover += 1;
              if (float(i) > frontmost) {
                frontmost = float(i);
                col = Mix(b.base, b.tip, float(std::pow(t, 0.8)));
                // A lighter midrib.
                if (std::fabs(px - cx) < half * 0.25) col = Scale(col, 1.12f);
              }
              break;
            }
          }
        }
      cover /= ss * ss;
      if (cover > 0) {
        c.At(x, y) = {Clamp01(col.r), Clamp01(col.g), Clamp01(col.b), cover >= 0.5f ? 1.0f : cover * 2 * 0.99f};
      } else {
        // Transparent texels keep a grass colour so filtering does not darken the edges.
        c.At(x, y) = {0.3f, 0.48f, 0.16f, 0};
      }
    }
  return c;
}

// One wing, the body at u = 0 and the tip at u = 1; the forewing in the upper part, the
// hindwing below. Vivid blue with black veins and margin and white spots near the tip.
Canvas ButterflyWing() {
  const int n = 128, ss = 3;
  Canvas c(n, n);
  auto inside = [](double u, double v, double& edge, double& veins) {
    // Forewing: a rounded triangle from the body to the upper tip.
    // The leading edge curves back toward the tip.
    double top = 0.04 + 0.1 * u * u;
    double fu = u, fv = (v - top) / (0.6 - top);
    double fore = 0;
    if (fv >= 0 && fv <= 1 && fu >= 0) {
      double reach = 0.98 * std::sin(std::min(1.0, (1 - fv) * 1.2 + 0.15) * kPi * 0.5) * (0.35 + 0.65 * (1 - fv * fv));
      fore = fu < reach ? 1 : 0;
      edge = fore ? std::min(reach - fu, std::min(fv, 1 - fv) * 0.6) : 0;
    }
    double hu = u, hv = (v - 0.5) / 0.48;
    double hind = 0;
    double hedge = 0;
    if (hv >= 0 && hv <= 1 && hu >= 0) {
      double reach = 0.7 * std::sin(std::max(0.0, 1 - hv) * kPi * 0.85 + 0.2) + 0.05;
      hind = hu < reach ? 1 : 0;
      hedge = hind ? std::min(reach - hu, std::min(hv, 1 - hv) * 0.5) : 0;
    }
    if (hind && (!fore || hedge > edge)) edge = hedge;
    // Veins radiate from the wing root near (0, 0.5).
    double ang = std::atan2(v - 0.5, u + 0.02);
    veins = std::fabs(std::sin(ang * 7.5));
    return fore > 0 || hind > 0;
  };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float cover = 0;
      Color acc{0, 0, 0, 0};
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx) {
          double u = (x + (sx + 0.5) / ss) / n, v = (y + (sy + 0.5) / ss) / n;
          double edge = 0, veins = 0;
          if (!inside(u, v, edge, veins)) continue;
          cover += 1;
          double r = std::sqrt(u * u + (v - 0.5) * (v - 0.5));
          Color col = Mix(Rgb(0x1FD1E8), Rgb(0x1840C8), float(Clamp(r * 1.1, 0, 1)));
          col = Mix(col, Rgb(0x2A1C10), float(SmoothStep(0.3, 0.0, r)) * 0.7f);  // dark body hairs
          if (veins < 0.07 && r > 0.1 && r < 0.8) col = Mix(col, Rgb(0x101018), 0.85f);
          if (edge < 0.06) col = Rgb(0x0C0C12);
          // White spots along the outer margin of the forewing.
          for (int k = 0; k < 4; ++k) {
            double su = 0.74 - 0.09 * k, sv = 0.17 + 0.075 * k;
            if ((u - su) * (u - su) + (v - sv) * (v - sv) < 0.0012) col = Rgb(0xF4F4F0);
          }
          acc = Add(acc, col);
        }
      if (cover > 0) {
        Color col = Scale(acc, 1.0f / cover);
        c.At(x, y) = {col.r, col.g, col.b, Clamp01(cover / (ss * ss) * 1.6f)};
      } else {
        c.At(x, y) = {0.06f, 0.06f, 0.1f, 0};
      }
    }
  return c;
}

}  // namespace

std::vector<Job> FieldJobs() {
  return {
      [](const Options&) { return std::vector<OutputFile>{PngFile("Field/star.png", StarSheet())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Field/starsky.png", StarSky())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Field/grass.png", Grass())}; },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Field/butterfly.png", ButterflyWing())}; },
  };
}

}  // namespace assetgen
