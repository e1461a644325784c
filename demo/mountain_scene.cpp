// The opening scene: a morning-to-afternoon mountain range under still clouds, seen from an
// arc around the range and, after the cut at tick 4999, from a level track along its southern
// edge; the sun's flare shows its ghosts in two windows.
#include "common/engine.h"
#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/demo_state.h"
#include "demo/lens_flare.h"
#include "demo/scenes.h"
#include "demo/sky_dome.h"
#include "demo/terrain.h"
#include "graphics/graphics.h"

void DrawMountainScene(DemoState& state, const FrameTime& time) {
  // The frame loop has set the hour for this tick already.
  IGraphics& graphics = *GetEngine().m_graphics;
  Camera camera = *graphics.GetCamera();
  MountainCamera(camera, time.tick);
  graphics.SetCamera(camera);

  const DemoAssets& assets = state.assets;
  // The land first, then the sky into what the land leaves empty.
  DrawLand(state.sun, assets.mountainSkyImage, assets.mountainSky, assets.mountainGround,
           assets.terrainGrid, assets.terrainGridCoarse, assets.mountainHeight,
           assets.mountainNormal, LandLook{100.0, 0.00025});
  DrawSkyDome(state.sun, assets.mountainSky, assets.skySphere);

  SortByEye(state.clouds.mountain, camera.eye);
  DrawClouds(state.clouds.mountain, state.sun, assets, 1.0, false);
  DrawLensFlare(state.sun, assets.flare, MountainFlare(time.tick));
}
