#pragma once
// Land drawn as 4 x 4 tiles of one flat grid (128 x 128 cells of 1.5, 192 units wide), each
// tile lifted in the vertex shader from its own window of a height-field texture. Adjacent
// tiles' windows are nudged toward each other by a fraction of a texel so their shared edge
// vertices read the same height and no seam opens between them.
#include <array>
#include <functional>

#include "common/math.h"
#include "common/resource_handle.h"
#include "demo/sun_state.h"

// The full grid: 128 x 128 cells of 1.5 per tile.
constexpr int kTerrainCells = 128;
constexpr double kTerrainCell = 1.5;

// Far land needs fewer vertices: a tile wholly beyond `morphEnd` from the eye (measured to the
// flat plane y = 0) is drawn with the coarse grid, 64 x 64 cells of 3 over the same square,
// and in the nearer tiles the full grid's odd columns and rows slide onto the coarse grid's
// lines between `morphStart` and `morphEnd`. So a full tile meets a coarse neighbour without a
// crack, and no tile changes shape when it changes grid. Without a coarse grid every tile is
// drawn full and nothing slides.
struct TerrainDetail {
  VertexHandle coarse;
  double morphStart = 0;
  double morphEnd = 0;
};

// The distances for a view `windowHeight` pixels high with a vertical field of view of
// `fovDegrees`: the coarse grid takes over where its cells shrink to kCoarseCellPixels on
// screen, and the sliding starts a quarter nearer.
constexpr double kCoarseCellPixels = 6.0;
TerrainDetail LandDetail(const VertexHandle& coarse, double windowHeight, double fovDegrees);

// The coarse grid (a null handle when the device refuses it: the land is then drawn full).
VertexHandle CoarseTerrainGrid();

// The distance from `eye` to the nearest point of tile l's square on the plane y = 0.
double TileDistance(int l, const Vec3& eye);

// Tile l (0..15) of the 4 x 4: column i = l mod 4, row j = l div 4.
Vec3 TerrainTilePosition(int l);
// VS c8 of land tile l: a quarter of the map per tile, (0.25, 0.25, 0.25 i - (2i - 1) / 1031,
// 0.25 j - (2j - 1) / 1031).
std::array<double, 4> LandTileWindow(int l);

// Queues and draws the 16 tiles one by one (each its own batch, VS c8 = window(l)) with the
// shaders, constants and textures the caller has already set. With `top` >= 0 the tiles' points
// lie between heights 0 and `top`, and a tile whose box the camera cannot see is not drawn: on a
// software renderer every vertex of a tile costs its shading and clipping, seen or not.
// With `detail` (the land's program) VS c10 and c11 tell the program which grid a tile is
// drawn with and where the full grid slides onto the coarse one.
void DrawTerrainTiles(const TextureHandle& texture, const VertexHandle& grid,
                      const std::function<std::array<double, 4>(int)>& window, double top = -1,
                      const TerrainDetail* detail = nullptr);

// False when the box [lo, hi] lies wholly outside the view of `viewProjection` (row vectors,
// clip x and y in -w..w, z in 0..w): all eight corners beyond the same side. True when it may
// be seen (a box that crosses a side, or is large beside the view, is kept).
bool BoxMayBeSeen(const Mat4& viewProjection, const Vec3& lo, const Vec3& hi);

// The land's light: the pixel of the sky image in row 200 at the hour's column
// floor(time / 86400 x (w - 1)), blue halved (a row too far for a small image is clamped).
Color4 TerrainLightColor(const SunState& sun, const Image& skyImage);

struct LandLook {
  double heightScale = 100;    // VS c9.x
  double fogDensity = 0.00025;  // PS c1.w
};

// The whole land: PS c0 = (sun direction x 1000, 0), PS c1 = (1, 1, 1, fog density),
// PS c2 = the land's light, VS c9 = (height scale, 0, 0, 0), vertex shader 4, pixel shader 8,
// the height field on the vertex sampler and the normal map on stage 1, then the tiles, far
// ones with `coarseGrid` when there is one (see TerrainDetail). The
// scene's sky texture goes on stage 2: far land fades into the very colour the sky dome shows
// in the same direction, so the two meet without a line.
void DrawLand(const SunState& sun, const Image& skyImage, const TextureHandle& skyTexture,
              const TextureHandle& ground,
              const VertexHandle& grid, const VertexHandle& coarseGrid,
              const TextureHandle& heightField, const TextureHandle& normalMap,
              const LandLook& look);
