#include "demo/sea_scene.h"

#include <cmath>

#include "app/engine.h"
#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/demo_state.h"
#include "demo/greetings.h"
#include "demo/lens_flare.h"
#include "demo/scenes.h"
#include "demo/sky_dome.h"
#include "demo/terrain.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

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

void DrawSeaTiles(const DemoAssets& assets, const SunState& sun, const Vec3& eye, double ripples,
                  const std::function<std::array<double, 4>(int)>& window) {
  Engine& engine = GetEngine();
  IShader& shaders = *engine.m_shader;
  // The water: lit by the sun, hazed like the land, reflecting the sky's horizon and high
  // colours of the hour, glittering toward the eye.
  const Vec3 d = sun.Direction();
  const double sunAt[4] = {d.x * 1000, d.y * 1000, d.z * 1000, 0};
  const double fog[4] = {1, 1, 1, 0.0001};
  const double eyeAt[4] = {eye.x, eye.y, eye.z, 0};
  const double fineness[4] = {ripples, 0, 0, 0};
  constexpr double kSwellHeight = 7.5;
  const double swell[4] = {kSwellHeight, 0, 0, 0};
  const double hour[4] = {sun.m_timeOfDay / 86400.0, 0, 0, 0};
  Color4 horizon, high;
  SeaSkyColors(assets.seaSkyImage, assets.mountainSkyImage.width, sun.m_timeOfDay, horizon, high);
  shaders.SetPSConstants(0, sunAt, 1);
  shaders.SetPSConstants(1, fog, 1);
  shaders.SetPSConstants(2, horizon.data(), 1);
  shaders.SetPSConstants(3, eyeAt, 1);
  shaders.SetPSConstants(4, high.data(), 1);
  shaders.SetPSConstants(5, fineness, 1);
  shaders.SetPSConstants(6, hour, 1);
  shaders.SetVSConstants(9, swell, 1);
  // Solid water: it tests and writes depth whatever came before it, so the sky can follow it.
  engine.m_graphics->SetDepthState(true, true);
  shaders.SetVertexShader(6);
  shaders.SetPixelShader(10);
  engine.m_texture->Bind(IdOf(assets.seaHeight), gpu::kVertexTextureSampler0);
  engine.m_texture->Bind(IdOf(assets.seaNormal), 1);
  engine.m_texture->Bind(IdOf(assets.seaSky), 2);
  // The swell lifts the flat grid to heights 0..kSwellHeight: tiles out of view are skipped.
  DrawTerrainTiles(assets.sea, assets.terrainGrid, window, kSwellHeight);
}

void DrawSeaScene(DemoState& state, const FrameTime& time) {
  Engine& engine = GetEngine();
  IGraphics& graphics = *engine.m_graphics;
  const DemoAssets& assets = state.assets;

  Camera camera = *graphics.GetCamera();
  SeaCamera(camera, time.tick);
  graphics.SetCamera(camera);

  const int tick = time.tick;
  DrawSeaTiles(assets, state.sun, camera.eye, 6,
               [tick](int l) { return SeaTileWindow(l, tick); });
  // The sky where the sea left the frame empty.
  DrawSkyDome(state.sun, assets.seaSky, assets.skySphere);

  DrawClouds(state.clouds.wide, state.sun, assets, 1.0, true);
  DriftSeaClouds(state.clouds, time.step);
  DrawLensFlare(state.sun, assets.flare, SeaFlare(time.tick));
  DrawGreetings(assets.greetingsFont, time.tick, engine.m_system->GetWindowState()->clientWidth);
}
