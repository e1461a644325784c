#pragma once
// Every file-based and generated asset the demo holds for its whole run, after the loading
// screen's logo, the beat clock and the sun (which DemoMain creates first, in that order).
// Members are declared in the order of the loading, so destroying the record releases them in
// the reverse of that order. The soundtrack keeps its place in it, although it decodes in the
// background and becomes a sound only at the end of the loading. Scene code reads them; only
// loading writes them.
#include <cstdint>

#include "audio/sound.h"
#include "common/resource_handle.h"
#include "graphics/font.h"
#include "image/image.h"

struct DemoAssets {
  // Soundtrack and the sample rate R of its wave, read once.
  Sound soundtrack;
  int32_t sampleRate = 44100;

  // Texts: title (50, regular), credits and greetings (40, light).
  FontHandle titleFont;
  FontHandle creditsFont;
  FontHandle greetingsFont;

  // Sky dome of radius 500.
  VertexHandle skySphere;

  // Lens flare: flare0 .. flare3.
  TextureHandle flare[4];

  // Mountain: ground, height (image and vertex-shader texture), normal, sky (image and
  // texture made from it), the terrain grid.
  TextureHandle mountainGround;
  Image mountainHeightImage;
  TextureHandle mountainHeight;
  TextureHandle mountainNormal;
  Image mountainSkyImage;
  TextureHandle mountainSky;
  VertexHandle terrainGrid;

  // Clouds: the two puff meshes and their texture (the cluster sets live with the clouds).
  VertexHandle cloudMesh[2];
  TextureHandle cloudTexture;

  // Field: star sphere, star sky, star images, normal (image and texture), grass, ground.
  VertexHandle starSphere;
  TextureHandle starSky;
  TextureHandle star;
  Image fieldNormalImage;
  TextureHandle fieldNormal;
  TextureHandle grass;
  TextureHandle fieldGround;

  // Field, generated: star field, shooting-star trail, the two grass meshes.
  VertexHandle starField;
  VertexHandle shootingStar;
  VertexHandle grassMesh[2];       // tufts nearest-first for the day camera
  VertexHandle grassNightMesh[2];  // the same tufts nearest-first for the night camera

  // Butterflies: the two wing planes and their texture (the butterflies' records live with
  // the field scene).
  VertexHandle wingLeft;
  VertexHandle wingRight;
  TextureHandle butterfly;

  // Sea: sky (image and texture), water, height field for the vertex shader, normal.
  Image seaSkyImage;
  TextureHandle seaSky;
  TextureHandle sea;
  TextureHandle seaHeight;
  TextureHandle seaNormal;

  // City: ground mesh and textures, then the generated trail, building and light meshes.
  VertexHandle cityGround;
  TextureHandle cityGroundTexture;
  TextureHandle buildings;
  TextureHandle cityLight;
  TextureHandle cityTrail;
  VertexHandle cityTrailMesh;
  VertexHandle buildingMesh;
  VertexHandle lightMesh;

  // Coarse copies of the two cloud puffs, for puffs that are small on screen; made after
  // everything above, so the ids of the rest stay as listed.
  VertexHandle cloudMeshFar[2];
  // The terrain grid's coarse copy, for far land tiles; made last for the same reason.
  VertexHandle terrainGridCoarse;
};
