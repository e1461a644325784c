// Loading-time cost of the field's procedural geometry: the star field with its shooting-star
// trail, the two grass meshes on 1024 x 1024 height and normal images, and reordering the
// grass nearest-first.
#include <benchmark/benchmark.h>

#include <vector>

#include "demo/field_generation.h"
#include "image/image.h"

namespace {

// Images the size of the field's own, with varied pixels.
Image FieldImage(uint32_t salt) {
  Image image(1024, 1024);
  for (uint32_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | ((i * 2654435761u + salt) >> 8);
  return image;
}

void BM_StarsAndTrail(benchmark::State& state) {
  std::vector<MeshVertex> stars, trail;
  for (auto _ : state) {
    FieldSources sources;
    GenerateStarField(sources, stars);
    GenerateShootingStarTrail(sources, trail);
    benchmark::DoNotOptimize(stars.data());
    benchmark::DoNotOptimize(trail.data());
  }
}
BENCHMARK(BM_StarsAndTrail)->Unit(benchmark::kMillisecond);

void BM_TwoGrassMeshes(benchmark::State& state) {
  const Image height = FieldImage(1), normals = FieldImage(7);
  std::vector<MeshVertex> a, b;
  for (auto _ : state) {
    FieldSources sources;
    GenerateGrass(sources, height, normals, a);
    GenerateGrass(sources, height, normals, b);
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_TwoGrassMeshes)->Unit(benchmark::kMillisecond);

void BM_OrderGrass(benchmark::State& state) {
  const Image height = FieldImage(1), normals = FieldImage(7);
  FieldSources sources;
  std::vector<MeshVertex> a, b;
  GenerateGrass(sources, height, normals, a);
  GenerateGrass(sources, height, normals, b);
  for (auto _ : state) {
    OrderGrassTufts(a, b, GrassOrder::Day);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_OrderGrass)->Unit(benchmark::kMillisecond);

}  // namespace
