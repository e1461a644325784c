// Cost of one ISystem::Update on an empty frame (graphics replaced by a service that only
// counts), and the number of heap allocations it makes (expected: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/engine.h"
#include "tests/support/stub_graphics.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
  long before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(system.Update());
  }
  state.counters["allocations_per_update"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  slot.reset();
  g_engine = nullptr;
}
BENCHMARK(BM_UpdateEmptyFrame);

}  // namespace
