// The city's geometry as the demo builds it while loading: the light trail, the building
// catalogue, the placement and the two copied quad arrays.
#include <benchmark/benchmark.h>

#include "demo/city_generation.h"

namespace {

void BM_CityTrail(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(city::MakeTrailVertices());
}
BENCHMARK(BM_CityTrail)->Unit(benchmark::kMicrosecond);

void BM_CityTemplates(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(city::MakeTemplates());
}
BENCHMARK(BM_CityTemplates)->Unit(benchmark::kMillisecond);

// Everything the loading step generates (the upload is the device's and not counted).
void BM_CityWhole(benchmark::State& state) {
  size_t quads = 0;
  for (auto _ : state) {
    const std::vector<MeshVertex> trail = city::MakeTrailVertices();
    const city::CityMeshes meshes = city::GenerateCity();
    quads = (trail.size() + meshes.buildings.size() + meshes.lights.size()) / 4;
    benchmark::DoNotOptimize(quads);
  }
  state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_CityWhole)->Unit(benchmark::kMillisecond);

}  // namespace
