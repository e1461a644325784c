// Whole frames on the real OpenGL device (run under a display, e.g. xvfb-run): a frame of
// sprites (batching, buffer uploads, draws, present) and a frame of lit boxes through the
// draw queue. With Mesa's software renderer the wall time is mostly rasterising; the CPU
// column is this thread's share.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/engine.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/primitive.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "platform/window.h"
#include "tests/support/gl_engine.h"

namespace {

void BM_GlSpriteFrame(benchmark::State& state) {
  test_support::GlEngine e(1280, 720);
  if (!e.Ok()) return state.SkipWithError("no GL device (run under a display)");
  const int sprites = static_cast<int>(state.range(0));
  std::vector<TextureHandle> textures;
  for (int i = 0; i < 4; ++i) textures.push_back(Texture::CreateSolid(0xFF204060u + i));
  for (auto _ : state) {
    e.Slot().m_graphics->BeginScene();
    for (int i = 0; i < sprites; ++i)
      Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 4, 4}, textures[i % 4],
                         Point2d{double(i % 1270), double((i / 1270) % 710)}, 0);
    e.Slot().m_graphics->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * sprites);
}
BENCHMARK(BM_GlSpriteFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GlBoxFrame(benchmark::State& state) {
  test_support::GlEngine e(1280, 720);
  if (!e.Ok()) return state.SkipWithError("no GL device (run under a display)");
  const int boxes = static_cast<int>(state.range(0));
  Camera camera;
  camera.eye = Vec3{0, 20, -60};
  camera.farPlane = 1000;
  e.Slot().m_graphics->SetCamera(camera);
  TextureHandle t = Texture::CreateSolid(0xFFC08040u);
  VertexHandle box = Vertex::Box(Vec3{0.5, 0.5, 0.5});
  for (auto _ : state) {
    e.Slot().m_graphics->BeginScene();
    for (int i = 0; i < boxes; ++i)
      e.Slot().m_primitive->Add(t, box, Vec3{(i % 50) - 25.0, 0, (i / 50) % 50 - 25.0},
                               Vec3{0.01 * i, 0.02 * i, 0});
    e.Slot().m_primitive->Draw(true, false, TransformOption{});
    e.Slot().m_graphics->EndScene();
  }
  state.SetItemsProcessed(state.iterations() * boxes);
}
BENCHMARK(BM_GlBoxFrame)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
