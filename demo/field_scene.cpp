#include "demo/field_scene.h"

#include <algorithm>
#include <cmath>

#include "app/engine.h"
#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/demo_state.h"
#include "demo/lens_flare.h"
#include "demo/night_sky.h"
#include "demo/scenes.h"
#include "demo/sky_dome.h"
#include "demo/terrain.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"

void FlutterButterflies(Butterflies& flies, int tick, std::array<WingPose, kButterflyCount>& poses) {
  const double t = tick / 40.0;
  for (size_t i = 0; i < flies.size(); ++i) {
    Butterfly& b = flies[i];
    WingPose& pose = poses[i];
    pose.position = Vec3{b.x, b.y, b.z};
    pose.leftAngle = LeftWingAngle(b, t);
    pose.rightAngle = -pose.leftAngle;
    MoveButterfly(b, t);
  }
}

namespace {

void SetVS(uint32_t reg, const double (&v)[4]) { GetEngine().m_shader->SetVSConstants(reg, v, 1); }
void SetPS(uint32_t reg, const double (&v)[4]) { GetEngine().m_shader->SetPSConstants(reg, v, 1); }

// The night sky over the dome: the star sphere, four turned copies of the star field and the
// bar's shooting stars, all turned together by the sky's slow rotation. Drawn without depth,
// so the stars lie behind everything the scene draws afterwards.
void DrawNightSky(const DemoAssets& assets, const FrameTime& time) {
  IShader& shaders = *GetEngine().m_shader;
  IPrimitive& queue = *GetEngine().m_primitive;
  shaders.SetVertexShader(8);
  shaders.SetPixelShader(12);
  SetPS(0, {StarFadeIn(time.tick), 0, 0, 0});
  const Vec3 origin{};
  queue.Add(assets.starSky, assets.starSphere, origin, Vec3{});
  static const Vec3 kCopies[4] = {{0, 0, 0}, {0.5, 1.8, 0.5}, {0.9, 0.4, -0.5}, {2, 1, -1.5}};
  for (const Vec3& rotation : kCopies) queue.Add(assets.star, assets.starField, origin, rotation);
  Vec3 trails[kMaxShootingStars];
  const size_t count = ShootingStars(time.bar, time.tick * 0.0002, trails);
  for (size_t i = 0; i < count; ++i) queue.Add(assets.star, assets.shootingStar, origin, trails[i]);
  Primitive::DrawWithMatrix(NightSkyRotation(time.tick));
}

void DrawButterflies(const DemoAssets& assets, Butterflies& flies, int tick) {
  IShader& shaders = *GetEngine().m_shader;
  IPrimitive& queue = *GetEngine().m_primitive;
  shaders.SetVertexShader(9);
  shaders.SetPixelShader(13);
  std::array<WingPose, kButterflyCount> poses;
  FlutterButterflies(flies, tick, poses);
  for (const WingPose& pose : poses) {
    queue.Add(assets.butterfly, assets.wingLeft, pose.position, Vec3{0, 0, pose.leftAngle});
    queue.Add(assets.butterfly, assets.wingRight, pose.position, Vec3{0, 0, pose.rightAngle});
  }
  Primitive::Draw(false);
}

// The grass goes first among the opaque things, before the land it stands on: over most of
// the near field the blades hide the ground, so the depth test then spares the land's shading
// (its dearest pixels) wherever a blade stands in front, which costs far less than the few
// blades hidden behind hills that now get shaded. Its tufts are stored nearest first, so the
// blades spare those behind them too. Both are opaque, so the order leaves the picture as it is.
void DrawGrass(const DemoAssets& assets, const SunState& sun, const Color4& light, int tick,
               bool night) {
  IShader& shaders = *GetEngine().m_shader;
  IGraphics& graphics = *GetEngine().m_graphics;
  shaders.SetVertexShader(5);
  shaders.SetPixelShader(9);
  const Vec3 d = sun.Direction();
  SetVS(8, {d.x, d.y, d.z, 0});
  SetVS(9, {1, 1, 1, 0.0001});
  SetVS(10, {light[0], light[1], light[2], light[3]});
  SetPS(0, {light[0], light[1], light[2], light[3]});
  SetVS(11, {tick * 0.0002, 0, 0, 0});
  const VertexHandle* meshes = night ? assets.grassNightMesh : assets.grassMesh;
  for (int m = 0; m < 2; ++m) GetEngine().m_primitive->Add(assets.grass, meshes[m], Vec3{}, Vec3{});
  graphics.SetAlphaToCoverage(true);
  Primitive::Draw(false);
  graphics.SetAlphaToCoverage(false);
}

}  // namespace

void DrawFieldScene(DemoState& state, const FrameTime& time) {
  IGraphics& graphics = *GetEngine().m_graphics;
  const DemoAssets& assets = state.assets;
  const bool night = time.bar > 16;

  Camera camera = *graphics.GetCamera();
  if (night)
    FieldNightCamera(camera, time.tick);
  else
    FieldDayCamera(camera, time.tick);
  graphics.SetCamera(camera);

  DrawSkyDome(state.sun, assets.mountainSky, assets.skySphere);
  if (night) {
    graphics.SetDepthState(false, false);
    DrawNightSky(assets, time);
  }
  graphics.SetDepthState(true, true);

  LandLook look;
  look.heightScale = 35;
  look.fogDensity = 0.0001;
  DrawGrass(assets, state.sun, TerrainLightColor(state.sun, assets.mountainSkyImage), time.tick,
            night);
  DrawLand(state.sun, assets.mountainSkyImage, assets.mountainSky, assets.fieldGround, assets.terrainGrid,
           assets.terrainGridCoarse, assets.mountainHeight, assets.fieldNormal, look);

  if (!night) DrawButterflies(assets, state.butterflies, time.tick);

  // Once the clouds have faded out (deep in the night) every puff would be cut away whole:
  // skip their sorting and their many large quads.
  const double cloudOpacity = FieldCloudOpacity(time.tick);
  if (cloudOpacity > 0) {
    SortByEye(state.clouds.mountain, graphics.GetCamera()->eye);
    DrawClouds(state.clouds.mountain, state.sun, assets, cloudOpacity, false);
  }
  DrawLensFlare(state.sun, assets.flare, FieldFlare(time.tick));
}
