#include "demo/city_scene.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/engine.h"
#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/demo_state.h"
#include "demo/lens_flare.h"
#include "demo/night_sky.h"
#include "demo/scenes.h"
#include "demo/sea_scene.h"
#include "demo/sky_dome.h"
#include "demo/terrain.h"
#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Shader numbers of the city's programs.
constexpr int kBuildingVS = 7, kBuildingPS = 11;
constexpr int kStarVS = 8, kStarPS = 12;
constexpr int kLightVS = 10, kLightPS = 14;
constexpr int kTrailVS = 11, kTrailPS = 15;

void SetVS(IShader& shaders, uint32_t reg, double x, double y, double z, double w) {
  const double v[4] = {x, y, z, w};
  shaders.SetVSConstants(reg, v, 1);
}
void SetPS(IShader& shaders, uint32_t reg, double x, double y, double z, double w) {
  const double v[4] = {x, y, z, w};
  shaders.SetPSConstants(reg, v, 1);
}

// The registers the building shader shares between the morning's rising city and the day's
// tiles: sun, light, haze and eye. `light` is (1, 1, 1) in the morning, the hour's light by
// day.
void SetBuildingConstants(IShader& shaders, const SunState& sun, const Color4& light,
                          const CityColors& colors, const Vec3& eye) {
  const Vec3 d = sun.Direction();
  SetVS(shaders, 8, d.x, d.y, d.z, 0);
  SetVS(shaders, 9, light[0], light[1], light[2], 0.0001);
  shaders.SetVSConstants(10, colors.haze.data(), 1);
  SetPS(shaders, 1, d.x * 1000, d.y * 1000, d.z * 1000, 0);
  SetPS(shaders, 2, light[0], light[1], light[2], 0.0001);
  SetPS(shaders, 3, eye.x, eye.y, eye.z, 0);
}

// Draws the queued buildings, writing depth. The buildings are closed blocks: their back faces
// never show, so they are culled. That halves the walls to draw and keeps the far city's back
// walls out of the depth contest that the coarse far depth lets them win now and then (pale
// specks in the skyline).
void DrawBuildings(IGraphics& graphics) {
  graphics.SetDepthState(true, true);
  graphics.SetCullBackFaces(true);
  Primitive::Draw(false);
  graphics.SetCullBackFaces(false);
}

}  // namespace

CityColors CityColorsAt(const Image& seaSky, uint32_t columns, int32_t timeOfDay, int64_t row) {
  const double span = columns > 0 ? static_cast<double>(columns - 1) : 0.0;
  const auto column = static_cast<int64_t>(std::floor(timeOfDay / 86400.0 * span));
  CityColors c;
  c.sky = SkyImagePixel(seaSky, column, row);
  for (int i = 0; i < 3; ++i) c.haze[i] = c.sky[i] + (0.4 - c.sky[i]) * 0.85;
  c.haze[3] = c.sky[3] + (0.0 - c.sky[3]) * 0.85;
  return c;
}

Vec3 RisingCityPosition(int tick) { return Vec3{550, (tick - 41000) / 10.0 - 50, -550}; }

std::array<double, 4> MorningSeaWindow(int tile, double scroll) {
  const int i = tile % 4, j = tile / 4;
  return {0.5, 0.5, 0.5 * i - (2 * i - 1) * 2 / 1031.0 + scroll,
          0.5 * j - (2 * j - 1) * 2 / 1031.0 + scroll};
}

size_t TrailRotations(int tick, Vec3 out[kTrailCount]) {
  if (tick >= 69000) return 0;
  const double r = tick * 0.0002;
  out[0] = {2.7, 2 * r - 2.8, 0.2};
  out[1] = {3.0, 2 * r - 4.5, 0.2};
  out[2] = {3.0, 2 * r - 4.5, 1.2};
  out[3] = {1.5, 2.5 * r - 5, 0.2};
  out[4] = {1.0, 2.5 * r - 5, 0.2};
  out[5] = {0.5, 2.5 * r - 5, 0.2};
  return kTrailCount;
}

Vec3 CityTilePosition(double x, double z) { return Vec3{x, city::Conveyor::SinkY(z), z}; }

void DrawCityMorningScene(DemoState& state, const FrameTime& time) {
  Engine& engine = GetEngine();
  IGraphics& graphics = *engine.m_graphics;
  IShader& shaders = *engine.m_shader;
  const DemoAssets& assets = state.assets;
  const SunState& sun = state.sun;

  Camera camera = *graphics.GetCamera();
  CityMorningCamera(camera, time.tick, state.heights);
  graphics.SetCamera(camera);

  // The city rising out of the sea far off, a silhouette in the morning haze.
  if (RisingCityShown(time.tick)) {
    const CityColors colors =
        CityColorsAt(assets.seaSkyImage, assets.mountainSkyImage.width, sun.m_timeOfDay, 250);
    shaders.SetVertexShader(kBuildingVS);
    shaders.SetPixelShader(kBuildingPS);
    SetBuildingConstants(shaders, sun, Color4{1, 1, 1, 0}, colors, camera.eye);
    state.conveyor.MorningStep();
    shaders.SetPSConstants(0, colors.sky.data(), 1);
    engine.m_primitive->Add(assets.buildings, assets.buildingMesh, RisingCityPosition(time.tick),
                            Vec3{0, kPi / 4, 0});
    DrawBuildings(graphics);
  }

  // Calm water: the sea's swell, its ripples calmer, scrolled by the frames and by how high
  // the camera still is.
  CityMorningState& morning = state.cityMorning;
  morning.seaScroll1 += time.step;
  morning.seaScroll2 += (camera.eye.y - 40) / 20;
  const double scroll = (morning.seaScroll1 + morning.seaScroll2) / 128;
  DrawSeaTiles(assets, sun, camera.eye, 3,
               [scroll](int l) { return MorningSeaWindow(l, scroll); });
  // The sky where the city and the sea left the frame empty.
  DrawSkyDome(sun, assets.seaSky, assets.skySphere);

  DriftMorningClouds(state.clouds, time.tick);
  SortByEye(state.clouds.morning, camera.eye);
  DrawClouds(state.clouds.morning, sun, assets, 1.0, false);

  DrawLensFlare(sun, assets.flare, CityMorningFlare(time.bar));
}

void DrawCityDayScene(DemoState& state, const FrameTime& time) {
  Engine& engine = GetEngine();
  IGraphics& graphics = *engine.m_graphics;
  IShader& shaders = *engine.m_shader;
  IPrimitive& queue = *engine.m_primitive;
  const DemoAssets& assets = state.assets;
  const SunState& sun = state.sun;
  const int tick = time.tick;

  Camera camera = *graphics.GetCamera();
  CityDayCamera(camera, tick, state.heights);
  graphics.SetCamera(camera);

  const Color4 light = sun.LightColor();
  // Five tiles of one city on the conveyor, then their ground.
  const CityColors colors =
      CityColorsAt(assets.seaSkyImage, assets.mountainSkyImage.width, sun.m_timeOfDay, 200);
  shaders.SetVertexShader(kBuildingVS);
  shaders.SetPixelShader(kBuildingPS);
  SetBuildingConstants(shaders, sun, light, colors, camera.eye);
  SetPS(shaders, 4, light[0], 0, 0, 0);
  const auto& points = state.conveyor.Points();
  // The tiles stand several deep over each pixel, and on the software renderer every fragment
  // of a building costs, hidden or not; its facade program only where it passes the depth test.
  // So the city is drawn nearest first, tile by tile, each tile's rows nearest first (the
  // order of the mesh), in one pass: what lies behind is mostly hidden by the time it comes
  // and skips the facade program. (With the far rows first, one pass costs twice as much; a
  // depth pass ahead of the shading, which spares the program as well, costs a fifth more than
  // this, the rasterising done twice.)
  std::array<size_t, 5> order;  // one per conveyor point
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto away = [&](size_t i) {
    const double dx = points[i].x - camera.eye.x, dz = points[i].z - camera.eye.z;
    return dx * dx + dz * dz;
  };
  // Stable, by insertion: std::stable_sort would take a buffer from the heap every frame.
  for (size_t i = 1; i < order.size(); ++i)
    for (size_t j = i; j > 0 && away(order[j]) < away(order[j - 1]); --j)
      std::swap(order[j], order[j - 1]);
  shaders.SetPSConstants(0, colors.sky.data(), 1);
  for (size_t i : order)
    queue.Add(assets.buildings, assets.buildingMesh, CityTilePosition(points[i].x, points[i].z),
              Vec3{});
  DrawBuildings(graphics);
  // Their ground, nearly all under buildings by now.
  for (size_t i : order)
    queue.Add(assets.cityGroundTexture, assets.cityGround, Vec3{points[i].x, 0, points[i].z},
              Vec3{});
  Primitive::Draw(false);

  // The backdrop after the city, only where the city left the frame empty (its pixels are the
  // dear part on a software renderer): the sky's dome, the night sky and the trails lie behind
  // everything, tested against the city's depth and writing none.
  DrawSkyDome(sun, assets.seaSky, assets.skySphere);
  graphics.SetDepthState(false, true);
  const Mat4 turn = NightSkyRotation(tick);

  shaders.SetVertexShader(kStarVS);
  shaders.SetPixelShader(kStarPS);
  SetPS(shaders, 0, 1 - light[0], 0, 0, 0);
  queue.Add(assets.star, assets.starField, Vec3{}, Vec3{});
  Primitive::DrawWithMatrix(turn);

  shaders.SetVertexShader(kTrailVS);
  shaders.SetPixelShader(kTrailPS);
  SetPS(shaders, 0, light[0], 0, 0, 0);
  const Color4 sky = sun.SkyColor(assets.mountainSkyImage);
  SetPS(shaders, 1, sky[0], sky[1], sky[2], 1);
  Vec3 trails[kTrailCount];
  const size_t trailCount = TrailRotations(tick, trails);
  for (size_t i = 0; i < trailCount; ++i)
    queue.Add(assets.cityTrail, assets.cityTrailMesh, Vec3{}, trails[i]);
  Primitive::DrawWithMatrix(turn);

  graphics.SetDepthState(true, true);

  // The lights on the corners, blinking each at its own phase.
  SetPS(shaders, 0, 1 - light[0], tick * 0.002, 0, 0);
  shaders.SetVertexShader(kLightVS);
  shaders.SetPixelShader(kLightPS);
  for (const city::ConveyorPoint& p : points)
    queue.Add(assets.cityLight, assets.lightMesh, CityTilePosition(p.x, p.z), Vec3{});
  Primitive::Draw(false);

  state.conveyor.DayStep(tick);

  DrawLensFlare(sun, assets.flare, CityDayFlare(tick));

  CityDayState& day = state.cityDay;
  day.texts.Draw(*engine.m_font, day.painter, assets.creditsFont, assets.titleFont, tick,
                 time.bar);
}
