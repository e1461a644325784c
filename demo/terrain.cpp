/*
 * Places, culls and draws sixteen height-mapped tiles, and sets up the land's lighting for them.
 * DrawLand loads the shader constants and textures, has LandDetail turn the window height and
 * field of view into switching distances, and hands both grids to DrawTerrainTiles. That loop
 * drops tiles outside the view, picks the full or coarse grid by distance and draws each tile with
 * its own window into the map. Camera, shaders and textures are engine state, so they must be in
 * place before the loop runs.
 */
#include "demo/terrain.h"

#include <algorithm>
#include <cmath>

#include "common/engine.h"
#include "common/system.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "platform/gpu_device.h"

Vec3 TerrainTilePosition(int l) {
  // Tile centres: x runs -288, -96, 96, 288 along a row, and z falls from 288 to -288 down the
  // rows, so tile 5 stands at (-96, 0, 96).
  const int i = l % 4, j = l / 4;
  return Vec3{192.0 * i - 288, 0, 288 - 192.0 * j};
}

std::array<double, 4> LandTileWindow(int l) {
  const int i = l % 4, j = l / 4;
  // A tile's last vertex has coordinate 128/129, not 1, so plain quarter steps would leave a gap.
  // Tile 0 ends at 0.25 * 128/129 + 1/1031, about 0.24903, and tile 1 starts at 0.25 - 1/1031, the
  // same place.
  return {0.25, 0.25, 0.25 * i - (2 * i - 1) / 1031.0, 0.25 * j - (2 * j - 1) / 1031.0};
}

bool BoxMayBeSeen(const Mat4& vp, const Vec3& lo, const Vec3& hi) {
  // Bits of the sides each corner is beyond; a side all eight share hides the box.
  unsigned shared = 0x3F;
  for (int k = 0; k < 8; ++k) {
    const Vec3 p{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
    double h[4];
    for (int j = 0; j < 4; ++j) h[j] = p.x * vp.m[0][j] + p.y * vp.m[1][j] + p.z * vp.m[2][j] + vp.m[3][j];
    unsigned out = 0;
    // Compared with w rather than divided by it, so a corner behind the eye, where w is negative,
    // is still sorted to the right sides.
    if (h[0] < -h[3]) out |= 1;
    if (h[0] > h[3]) out |= 2;
    if (h[1] < -h[3]) out |= 4;
    if (h[1] > h[3]) out |= 8;
    if (h[2] < 0) out |= 16;
    if (h[2] > h[3]) out |= 32;
    shared &= out;
    // No side is left that all corners so far are beyond, and further corners can only clear bits,
    // so the answer is settled.
    if (!shared) return true;
  }
  return false;
}

TerrainDetail LandDetail(const VertexHandle& coarse, double windowHeight, double fovDegrees) {
  TerrainDetail detail;
  if (!coarse) return detail;
  // Pixels covered by one unit at distance 1; pi / 360 halves the angle and turns it into radians
  // together. A window 720 high at 90 degrees gives 360, so a coarse cell of 3 units shrinks to 6
  // pixels at 180, and sliding starts at 135.
  const double focal = windowHeight / 2 / std::tan(fovDegrees * (3.14159265358979323846 / 360.0));
  detail.coarse = coarse;
  detail.morphEnd = 2 * kTerrainCell * focal / kCoarseCellPixels;
  detail.morphStart = 0.75 * detail.morphEnd;
  return detail;
}

VertexHandle CoarseTerrainGrid() {
  return GetEngine().m_vertex->CreateHeightmapBase(2 * kTerrainCell, 2 * kTerrainCell,
                                                   kTerrainCells / 2);
}

double TileDistance(int l, const Vec3& eye) {
  const Vec3 at = TerrainTilePosition(l);
  const double half = kTerrainCells * kTerrainCell / 2;
  // Zero while the eye is over the tile's span, otherwise the gap to its nearer edge: from x = 0
  // to tile 0 at -288 it is 288 - 96 = 192.
  const double dx = std::max(0.0, std::abs(eye.x - at.x) - half);
  const double dz = std::max(0.0, std::abs(eye.z - at.z) - half);
  return std::sqrt(dx * dx + eye.y * eye.y + dz * dz);
}

void DrawTerrainTiles(const TextureHandle& texture, const VertexHandle& grid,
                      const std::function<std::array<double, 4>(int)>& window, double top,
                      const TerrainDetail* detail) {
  Engine& engine = GetEngine();
  // A negative top means the heights are unknown, so no box can be built and every tile is drawn.
  const Mat4* vp = top >= 0 ? engine.m_graphics->GetViewProjectionMatrix() : nullptr;
  const Vec3 eye = engine.m_graphics->GetCamera()->eye;
  // Without a coarse grid both morph distances are 0, and this flag keeps the reciprocal below
  // from dividing by zero.
  const bool slides = detail && detail->coarse;
  // VS c10: what turns the drawn grid's texture coordinate (i / vertices per side) into the
  // column on the full grid; the coarse grid's column i is the full grid's 2i.
  const double fullC10[4] = {kTerrainCells + 1, kTerrainCells + 1, kTerrainCell, 0};
  // Coarse column 10 has coordinate 10/65; times 130 that is 20, its column on the full grid.
  const double coarseC10[4] = {2 * (kTerrainCells / 2 + 1), kTerrainCells + 1, kTerrainCell, 0};
  // VS c11: where the full grid slides onto the coarse one; nothing slides in a coarse tile.
  const double slidingC11[4] = {slides ? detail->morphStart : 0,
                                slides ? 1 / (detail->morphEnd - detail->morphStart) : 0, 0, 0};
  const double stillC11[4] = {0, 0, 0, 0};
  for (int l = 0; l < 16; ++l) {
    if (vp) {
      // The grid spans 192 units around the tile's place; a unit of margin on every side.
      const Vec3 at = TerrainTilePosition(l);
      const double reach = kTerrainCells * kTerrainCell / 2 + 1;
      if (!BoxMayBeSeen(*vp, Vec3{at.x - reach, at.y - 1, at.z - reach},
                        Vec3{at.x + reach, at.y + top + 1, at.z + reach}))
        continue;
    }
    const std::array<double, 4> c8 = window(l);
    engine.m_shader->SetVSConstants(8, c8.data(), 1);
    // Measured to the tile's nearest point, so the whole tile is past the end of the slide and the
    // full grid would already lie on the coarse lines.
    const bool far = slides && TileDistance(l, eye) >= detail->morphEnd;
    if (detail) {
      engine.m_shader->SetVSConstants(10, far ? coarseC10 : fullC10, 1);
      engine.m_shader->SetVSConstants(11, far ? stillC11 : slidingC11, 1);
    }
    engine.m_primitive->Add(texture, far ? detail->coarse : grid, TerrainTilePosition(l), Vec3{});
    Primitive::Draw(false);
  }
}

namespace {

double SmoothStep(double edge0, double edge1, double x) {
  // Held at 0 below edge0 and at 1 above edge1, with level ends; the edges must differ.
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

std::array<double, 4> LandSunLight(double sunHeight) {
  // Night blue to the orange of a low sun to the white of the day: the ramp the sky, land and
  // cloud programs share.
  const double low = SmoothStep(-0.14, 0.02, sunHeight), high = SmoothStep(0.04, 0.45, sunHeight);
  const double night[3] = {0.078, 0.110, 0.200}, dawn[3] = {1.0, 0.573, 0.282},
               day[3] = {1.0, 0.965, 0.902};
  std::array<double, 4> c{};
  // The first blend is complete at height 0.02 and the second starts at 0.04, so between them the
  // colour is exactly dawn.
  for (int i = 0; i < 3; ++i) {
    const double toDawn = night[i] + (dawn[i] - night[i]) * low;
    c[size_t(i)] = toDawn + (day[i] - toDawn) * high;
  }
  c[3] = SmoothStep(-0.1, 0.05, sunHeight);
  return c;
}

}  // namespace

Color4 TerrainLightColor(const SunState& sun, const Image& skyImage) {
  const int64_t w = skyImage.width;
  // The width is signed here, so an empty image gives -1 instead of wrapping, and SkyImagePixel
  // returns zeros for it. Noon on a 512-wide image gives 255.5, cut to column 255.
  const int64_t column = static_cast<int64_t>(sun.m_timeOfDay / 86400.0 * double(w - 1));
  Color4 c = SkyImagePixel(skyImage, column, 200);
  c[2] *= 0.5;
  return c;
}

void DrawLand(const SunState& sun, const Image& skyImage, const TextureHandle& skyTexture,
              const TextureHandle& ground,
              const VertexHandle& grid, const VertexHandle& coarseGrid,
              const TextureHandle& heightField, const TextureHandle& normalMap,
              const LandLook& look) {
  Engine& engine = GetEngine();
  const Vec3 d = sun.Direction();
  const double c0[4] = {d.x * 1000, d.y * 1000, d.z * 1000, 0};
  const double c1[4] = {1, 1, 1, look.fogDensity};
  const Color4 light = TerrainLightColor(sun, skyImage);
  const double vc9[4] = {look.heightScale, 0, 0, 0};
  const std::array<double, 4> c3 = LandSunLight(d.y);
  const double day = sun.Position()[3];
  // Time 86400 is a day fraction of 1, which the floor brings back to 0, so both ends of the day
  // look alike.
  const double c4[4] = {day - std::floor(day), SmoothStep(-0.12, 0.04, d.y), 1 - SmoothStep(0.0, 0.35, d.y), 0};
  engine.m_shader->SetPSConstants(0, c0, 1);
  engine.m_shader->SetPSConstants(1, c1, 1);
  engine.m_shader->SetPSConstants(2, light.data(), 1);
  engine.m_shader->SetPSConstants(3, c3.data(), 1);
  engine.m_shader->SetPSConstants(4, c4, 1);
  engine.m_shader->SetVSConstants(9, vc9, 1);
  // Solid ground: it tests and writes depth whatever came before it, so the sky can follow it.
  engine.m_graphics->SetDepthState(true, true);
  engine.m_shader->SetVertexShader(4);
  engine.m_shader->SetPixelShader(8);
  engine.m_texture->Bind(IdOf(heightField), gpu::kVertexTextureSampler0);
  engine.m_texture->Bind(IdOf(normalMap), 1);
  engine.m_texture->Bind(IdOf(skyTexture), 2);
  const Camera& camera = *engine.m_graphics->GetCamera();
  const TerrainDetail detail =
      LandDetail(coarseGrid, engine.m_system->GetWindowState()->clientHeight, camera.fov);
  // The height scale is also the culling box's top; it has to match VS c9.x, or raised ground
  // could be skipped while in view.
  DrawTerrainTiles(ground, grid, LandTileWindow, look.heightScale, &detail);
}
