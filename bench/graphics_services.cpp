// CPU cost of the drawing services on a device that does no drawing: sprites through the
// batcher (one frame of many sprites, then the flush), instances through the 3D draw queue,
// and a device reset that restores many textures and meshes. The device is the recording fake
// with its hot calls replaced by plain returns, so the figures are the services' own work.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/engine.h"
#include "bench/quiet_device.h"
#include "graphics/primitive_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "graphics/vertex_service.h"

namespace {

using Services = bench_support::QuietEngine;

// One frame: `sprites` textured quads spread over `textures` textures, then the flush.
void BM_SpriteFrame(benchmark::State& state) {
  Services s;
  if (!s.ok) return state.SkipWithError("services did not start (shader files missing?)");
  const int sprites = static_cast<int>(state.range(0));
  const int textureCount = static_cast<int>(state.range(1));
  std::vector<TextureHandle> textures;
  for (int i = 0; i < textureCount; ++i) textures.push_back(Texture::CreateSolid(0xFF000000u + i));
  for (auto _ : state) {
    for (int i = 0; i < sprites; ++i)
      Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 16, 16}, textures[i % textureCount],
                         Point2d{double(i % 1280), double((i / 1280) % 720)}, 0);
    benchmark::DoNotOptimize(s.slot->m_sprite->Flush());
    s.device->ClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * sprites);
}
BENCHMARK(BM_SpriteFrame)->Args({100000, 1})->Args({100000, 8})->Args({1000, 4})
    ->Unit(benchmark::kMillisecond);

// Queue and draw `instances` meshes over 8 textures and 16 meshes through the basic shaders.
void BM_PrimitiveQueue(benchmark::State& state) {
  Services s;
  if (!s.ok) return state.SkipWithError("services did not start (shader files missing?)");
  const int instances = static_cast<int>(state.range(0));
  std::vector<TextureHandle> textures;
  std::vector<VertexHandle> meshes;
  for (int i = 0; i < 8; ++i) textures.push_back(Texture::CreateSolid(0xFF000000u + i));
  for (int i = 0; i < 16; ++i) meshes.push_back(Vertex::Box(Vec3{1.0 + i, 1, 1}));
  for (auto _ : state) {
    for (int i = 0; i < instances; ++i)
      s.slot->m_primitive->Add(textures[i % 8], meshes[(i / 8) % 16], Vec3{double(i), 0, 0},
                               Vec3{0.1 * i, 0.2, 0.3});
    s.slot->m_primitive->Draw(true, false, TransformOption{});
    s.device->ClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * instances);
}
BENCHMARK(BM_PrimitiveQueue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The services' half of a device reset with 100 textures (128 x 128) and 100 meshes alive:
// drop every device object, reset the device, rebuild from the system-memory copies.
void BM_DeviceReset(benchmark::State& state) {
  Services s;
  if (!s.ok) return state.SkipWithError("services did not start (shader files missing?)");
  std::vector<TextureHandle> textures;
  std::vector<VertexHandle> meshes;
  for (int i = 0; i < 100; ++i) {
    textures.push_back(s.slot->m_texture->CreateFilled(128, 128, 0xFF000000u + i));
    meshes.push_back(i % 2 ? Vertex::Sphere(1.0 + i) : Vertex::Box(Vec3{1, 2, 3}));
  }
  Engine& e = *s.slot;
  for (auto _ : state) {
    s.device->EndScene();
    e.m_primitive->OnLostDevice();
    e.m_vertex->OnLostDevice();
    e.m_sprite->OnLostDevice();
    e.m_shader->OnLostDevice();
    e.m_texture->OnLostDevice();
    if (gpu::Failed(s.device->Reset(s.device->GetPresentParameters())))
      return state.SkipWithError("device refused the reset: a device object was left alive");
    bool ok = e.m_texture->OnResetDevice(s.device.get(), false) &&
              e.m_shader->OnResetDevice(s.device.get(), true) &&
              e.m_sprite->OnResetDevice(s.device.get()) &&
              e.m_vertex->OnResetDevice(s.device.get()) &&
              e.m_primitive->OnResetDevice(s.device.get());
    if (!ok) return state.SkipWithError("a service failed to rebuild");
    s.device->BeginScene();
    s.device->ClearCalls();
  }
}
BENCHMARK(BM_DeviceReset)->Unit(benchmark::kMillisecond);

}  // namespace
