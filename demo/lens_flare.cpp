#include "demo/lens_flare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/engine.h"
#include "common/system.h"
#include "demo/sun_state.h"
#include "graphics/graphics.h"
#include "graphics/sprite.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// 1 inside the windows, else fading out over `width` ticks from the nearest window edge (the
// distance taken in whole ticks).
double FadeFromEdges(int tick, std::initializer_list<int> edges, double width) {
  int m = -1;
  for (int e : edges) {
    const int d = std::abs(tick - e);
    if (m < 0 || d < m) m = d;
  }
  return std::clamp(1.0 - m / width, 0.0, 1.0);
}

uint32_t White(int alpha) {
  return (uint32_t(std::clamp(alpha, 0, 255)) << 24) | 0x00FFFFFFu;
}

}  // namespace

FlareArguments MountainFlare(int tick) {
  FlareArguments a;
  a.ghosts = (tick > 5500 && tick < 6100) || tick > 7800;
  a.intensity = a.ghosts ? 1.0 : FadeFromEdges(tick, {7800, 6100, 5500}, 300);
  return a;
}

FlareArguments FieldFlare(int tick) {
  FlareArguments a;
  a.ghosts = false;
  const bool inside = (tick > 11150 && tick < 13600) || tick > 16100;
  // The fade toward the first window is measured from 11130 although the window opens at
  // 11150: the streaks are already at 1 - 20/600 when they jump to full strength.
  a.intensity = inside ? 1.0 : FadeFromEdges(tick, {16100, 13600, 11130}, 600);
  return a;
}

FlareArguments SeaFlare(int) { return FlareArguments{false, 1.0}; }

FlareArguments CityMorningFlare(int bar) { return FlareArguments{bar >= 38, 1.0}; }

FlareArguments CityDayFlare(int) { return FlareArguments{false, 1.0}; }

std::vector<FlareSprite> LayOutFlare(const Vec3& sun, int width, int height,
                                     const FlareArguments& args) {
  std::vector<FlareSprite> out;
  const double x = sun.x, y = sun.y;
  // Drawn only while the sun is in front of the camera and its point is on screen or just off
  // its top or left edge (where the flare's body still reaches in).
  if (!(x > -80 && x < width && y > -80 && y < height && sun.z > 0 && sun.z < 1)) return out;

  const double midX = width / 2, midY = height / 2;
  const double gx = 2 * (midX - x), gy = 2 * (midY - y);
  const double k = std::hypot(x - midX, y - midY) / 800 * 0.4 + 0.3;

  if (args.ghosts) {
    out.push_back({false, 1, x, y, 3 * k, 0, 0, 0, White(30)});
    out.push_back({false, 0, x + 0.15 * gx, y + 0.15 * gy, 2 * k, 0, 0, 0, White(120)});
    out.push_back({false, 1, x + 0.4 * gx, y + 0.4 * gy, 4 * k, 0, 0, 0, White(120)});
    out.push_back({false, 2, x + 0.8 * gx, y + 0.8 * gy, 7 * k, 0, 0, 0, White(120)});
  }

  // The streaks turn with the sun's distance from x = 640, and the long ones grow as the sun
  // climbs the screen.
  const double e = x - 640;
  const double deg = kPi / 180;
  const uint32_t streak = White(static_cast<int>(args.intensity * 40));
  const struct {
    double angle, sx;
  } streaks[9] = {
      {e / 20 * deg, 2.0},
      {e / 15 * deg + kPi / 6, 3.0},
      {e / 15 * deg + kPi / 3, 4.0},
      {e / 15 * deg + 2 * kPi / 3, 1.5},
      {e / 15 * deg + 5 * kPi / 6, 3.0},
      {e / 22 * deg, (900 - y) / 200},
      {e / 18 * deg + kPi / 4, (870 - y) / 240},
      {e / 18 * deg + kPi / 2, (830 - y) / 240},
      {e / 30 * deg + 3 * kPi / 4, (820 - y) / 180},
  };
  for (const auto& s : streaks) out.push_back({true, 3, x, y, 0, s.angle, s.sx, 1.0, streak});
  return out;
}

void DrawLensFlare(const SunState& sun, const TextureHandle flare[4], const FlareArguments& args) {
  const Vec3 d = sun.Direction();
  const Vec3 p = Graphics::ToScreen(Vec3{d.x * 500, d.y * 500, d.z * 500});
  const WindowState* ws = GetEngine().m_system->GetWindowState();
  for (const FlareSprite& s : LayOutFlare(p, ws->clientWidth, ws->clientHeight, args)) {
    // Blended by its alpha, a sprite of alpha 0 leaves the picture as it was; outside their
    // windows the streaks are such, and each would still cost the renderer its every pixel.
    if ((s.color >> 24) == 0) continue;
    if (s.streak)
      Sprite::DrawRotated(Point2d{s.x, s.y}, s.color, s.angle, Point2d{s.sx, s.sy}, flare[s.texture]);
    else
      Sprite::DrawScaled(Point2d{s.x, s.y}, s.scale, s.color, flare[s.texture]);
  }
}
