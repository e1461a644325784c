// Cost of one ISystem::Update on an empty frame (graphics replaced by a service that only
// counts), and the number of heap allocations it makes (expected: none).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/engine.h"
#include "bench/counted_new.h"
#include "tests/support/stub_graphics.h"

namespace {

void BM_UpdateEmptyFrame(benchmark::State& state) {
  std::unique_ptr<Engine> slot;
  g_engine = &slot;
  slot = std::make_unique<Engine>();
  auto graphics = std::make_unique<test_support::StubGraphics>();
  graphics->timesFrames = true;
  slot->m_graphics = std::move(graphics);
  auto& system = static_cast<CSystem&>(*slot->m_system);
  system.SetRunStateForTest(RunState::Running);
  system.Update();  // first frame outside the measurement
  long before = bench_support::Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(system.Update());
  }
  state.counters["allocations_per_update"] =
      static_cast<double>(bench_support::Allocations() - before) / static_cast<double>(state.iterations());
  slot.reset();
  g_engine = nullptr;
}
BENCHMARK(BM_UpdateEmptyFrame);

}  // namespace
