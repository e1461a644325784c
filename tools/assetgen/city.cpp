// The city's textures: the buildings atlas (2 x 8 cells, walls with rows of windows in the
// left two thirds, roof and rooftop bands in the right third), the four light sprites side
// by side, the light-trail dot and the street ground.
#include "assets.h"

namespace assetgen {

namespace {

constexpr int kCell = 256;

struct Facade {
  Color wall, frame, glass;
  int floors, columns;
  bool bands;  // glass curtain wall: continuous window strips instead of single windows
};

Facade FacadeFor(int g) {
  static const int walls[] = {0xC9B89A, 0x8FA3B5, 0xA55A44, 0x5E6670, 0xE3DED3, 0x6F8A95, 0xB79E84, 0x4A525C,
                              0xD8C8A8, 0x9A7F6A, 0x7C8E9E, 0xBFC4C8, 0x8C4A3C, 0x3E4650, 0xCBBFA8, 0x6A7480};
  Rng rng(9000 + g);
  Facade f;
  f.wall = Rgb(walls[g]);
  f.frame = Scale(f.wall, 0.7f);
  f.frame.a = 1;
  f.glass = Mix(Rgb(0x1C2A3A), Rgb(0x2E4A66), float(rng.Uniform()));
  f.floors = 10 + int(rng.Uniform() * 15);
  f.columns = 5 + int(rng.Uniform() * 7);
  f.bands = (g % 4) == 1 || (g % 4) == 3 ? rng.Uniform() < 0.7 : false;
  return f;
}

void DrawCell(Canvas& c, int g) {
  const int ox = kCell * (g / 8), oy = kCell * (g % 8);
  const int wallW = kCell * 2 / 3;  // 170 pixels: u 0 .. 0.6667 of the cell
  Facade f = FacadeFor(g);
  // Walls: the top of the cell is the top of the building, the bottom its ground floor.
  const double lobby = 0.07;  // ground-floor band
  for (int y = 0; y < kCell; ++y)
    for (int x = 0; x < wallW + 2; ++x) {
      double u = (x + 0.5) / wallW, v = (y + 0.5) / kCell;
      float grime = float(0.9 + 0.1 * Fbm2(u * 3, v * 6 + g, 3, 0, 900 + g) + 0.06 * Hash01(x, y, 950 + g));
      // Curtain walls get pale spandrels so their glass bands read from afar.
      Color col = Scale(f.bands ? Mix(f.wall, Rgb(0xD8DCE0), 0.45f) : f.wall, grime);
      double storeyV = (1 - lobby - 0.02) / f.floors;
      double rel = (v - 0.02) / storeyV;  // floors counted from the parapet down
      int floor = int(std::floor(rel));
      double inFloor = rel - floor;
      bool parapet = v < 0.02;
      bool ground = v > 1 - lobby;
      int column = int(std::floor(u * f.columns));
      double inColumn = u * f.columns - column;
      bool window;
      if (f.bands)
        window = inFloor > 0.25 && inFloor < 0.85;
      else
        window = inFloor > 0.22 && inFloor < 0.82 && inColumn > 0.18 && inColumn < 0.82;
      if (parapet) {
        col = Scale(f.frame, 0.9f);
      } else if (ground) {
        // Shop fronts: a glass band with a dark door in each bay.
        double gv = (v - (1 - lobby)) / lobby;
        col = gv > 0.2 ? Mix(Rgb(0x3A4A58), Rgb(0xE8C888), 0.35f) : f.frame;
        if (inColumn > 0.42 && inColumn < 0.58 && gv > 0.35) col = Rgb(0x202428);
      } else if (window && floor >= 0 && floor < f.floors) {
        uint32_t hs = Hash(column, floor, 7000 + g);
        bool lit = (hs % 100) < 28;
        // Lit windows are warm and bright; a shader can pick them out by their warmth.
        Color warm = Mix(Rgb(0xFFD27A), Rgb(0xFFF0C0), float((hs >> 8) % 100) / 100.0f);
        double sky = 0.25 + 0.5 * (1 - inFloor);  // reflections brighter at the top of a pane
        col = lit ? warm : Mix(f.glass, Rgb(0x8FB2D0), float(sky * 0.35));
        if (f.bands && !lit && std::fabs(inColumn - 0.5) > 0.46) col = f.frame;  // mullions
      } else if (!f.bands && inFloor > 0.82 && inFloor < 0.9) {
        col = Scale(f.frame, grime);  // sills
      }
      col.a = 1;
      if (x < wallW) c.At(ox + x, oy + y) = col;
    }
  // Right third: v 0..0.25 spare (plain wall material), 0.25..0.5 rooftop tops, 0.5..0.75
  // rooftop sides (plant rooms with louvres), 0.75..1 the roof (gravel with a parapet).
  for (int y = 0; y < kCell; ++y)
    for (int x = wallW; x < kCell; ++x) {
      double u = (x - wallW + 0.5) / (kCell - wallW), v = (y + 0.5) / kCell;
      float n = float(0.85 + 0.15 * Hash01(x, y, 960 + g));
      Color col;
      if (v < 0.25) {
        col = Scale(f.wall, n);
      } else if (v < 0.5) {
        col = Scale(Rgb(0x8C8F92), n);
        double lv = (v - 0.25) / 0.25;
        if (u < 0.06 || u > 0.94 || lv < 0.06 || lv > 0.94) col = Rgb(0x5A5E62);
        if ((u - 0.5) * (u - 0.5) + (lv - 0.5) * (lv - 0.5) < 0.04) col = Rgb(0x3C4044);  // a vent
      } else if (v < 0.75) {
        double lv = (v - 0.5) / 0.25;
        col = Scale(Rgb(0x9EA3A8), n);
        if (std::fmod(lv * 10, 1.0) < 0.35 && lv > 0.2 && lv < 0.8) col = Rgb(0x50565C);  // louvres
        if (u > 0.7 && u < 0.9 && lv > 0.3) col = Rgb(0x3A3F44);                        // door
      } else {
        double lv = (v - 0.75) / 0.25;
        col = Mix(Rgb(0x4A4742), Rgb(0x5E5A53), Hash01(x / 2, y / 2, 970 + g));  // gravel
        if (u < 0.05 || u > 0.95 || lv < 0.05 || lv > 0.95) col = Scale(f.frame, 0.8f);
      }
      col.a = 1;
      c.At(ox + x, oy + y) = col;
    }
}

Canvas Buildings() {
  Canvas c(2 * kCell, 8 * kCell);
  for (int g = 0; g < 16; ++g) DrawCell(c, g);
  return c;
}

// Four lights of 64 x 64 side by side: red aircraft beacon, white strobe, amber lamp and
// a cool cyan glow. Brightness is carried by alpha over the light's colour.
Canvas Lights() {
  const int n = 64;
  Canvas c(4 * n, n);
  const Color tint[4] = {Rgb(0xFF3B2E), Rgb(0xF4F8FF), Rgb(0xFFB04A), Rgb(0x6FE6FF)};
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
        double r2 = dx * dx + dy * dy;
        double a = std::exp(-r2 * 40) + 0.45 * std::exp(-r2 * 6);
        if (k == 1) a += 0.35 * std::exp(-dy * dy * 300) * std::exp(-dx * dx * 2);  // strobe flare
        a *= 1 - SmoothStep(0.85, 1.0, std::sqrt(r2));
        Color col = Mix(tint[k], Rgb(0xFFFFFF), float(std::exp(-r2 * 60)));
        col.a = float(Clamp(a, 0, 1));
        c.At(k * n + x, y) = col;
      }
  return c;
}

// A soft glowing dot: each quad of a light trail is one of these.
Canvas TrailDot() {
  const int n = 64;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double dx = (x + 0.5 - n / 2.0) / (n / 2.0), dy = (y + 0.5 - n / 2.0) / (n / 2.0);
      double r2 = dx * dx + dy * dy;
      double a = std::exp(-r2 * 5) * (1 - SmoothStep(0.8, 1.0, std::sqrt(r2)));
      Color col = Mix(Rgb(0xFFD9A0), Rgb(0xFFFFFF), float(std::exp(-r2 * 20)));
      col.a = float(a);
      c.At(x, y) = col;
    }
  return c;
}

// One city block of 15 x 15 units, repeated by the ground mesh's texture coordinates:
// asphalt at the edges (half a street on each side, with a dashed centre line on the
// seam), kerbs and pavement, and a paved plot in the middle.
Canvas Street() {
  const int n = 256;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double u = (x + 0.5) / n, v = (y + 0.5) / n;
      double du = std::min(u, 1 - u), dv = std::min(v, 1 - v);
      double d = std::min(du, dv);  // distance to the block's edge, in blocks
      float n1 = float(0.9 + 0.1 * Fbm2(u * 8, v * 8, 4, 8, 990) + 0.05 * Hash01(x, y, 991));
      Color col;
      if (d < 0.1) {
        col = Scale(Rgb(0x2E3034), n1);
        // Dashed centre lines along the seams, where two half streets meet.
        bool alongU = dv < du;
        double t = alongU ? u : v;
        if (d < 0.006 && std::fmod(t * 6, 1.0) < 0.5) col = Rgb(0xD8CFA0);
      } else if (d < 0.115) {
        col = Rgb(0x9A9A96);  // kerb
      } else if (d < 0.16) {
        col = Scale(Rgb(0x7C7A76), n1);  // pavement
      } else {
        col = Scale(Rgb(0x5E5C58), n1);
        if (std::fmod(u * 16, 1.0) < 0.04 || std::fmod(v * 16, 1.0) < 0.04) col = Scale(col, 0.85f);
      }
      col.a = 1;
      c.At(x, y) = col;
    }
  return c;
}

}  // namespace

std::vector<Job> CityJobs() {
  return {
      [](const Options&) { return std::vector<OutputFile>{PngFile("City/buildings.png", Buildings())}; },
      [](const Options&) {
        return std::vector<OutputFile>{PngFile("City/light.png", Lights()), PngFile("City/trail.png", TrailDot()),
                                       PngFile("City/ground.png", Street())};
      },
  };
}

}  // namespace assetgen
