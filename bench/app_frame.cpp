// Cost of one ISystem::Update on an empty frame (graphics replaced by a service that only
// counts), and the number of heap allocations it makes (expected: none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/engine.h"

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

class NullGraphics : public IGraphics {
 public:
  bool Init(platform::Window*, int, int, int, bool, bool) override { return true; }
  bool BeginScene() override { return true; }
  bool EndScene() override {
    GetEngine().m_system->EndFrameTiming();
    return true;
  }
  bool Reset() override { return true; }
  void SetBackground(uint32_t) override {}
  void ResizeBuffer(int, int) override {}
  const Mat4* GetViewProjectionMatrix() const override { return &m_m; }
  const Mat4* GetBillboardMatrix() const override { return &m_m; }
  void SetCamera(const Camera&) override {}
  const Camera* GetCamera() const override { return &m_c; }
  void SetDepthState(bool, bool) override {}
  void SetAlphaToCoverage(bool) override {}
  int GetVertexTextureFormat() const override { return 0; }

 private:
  Mat4 m_m;
  Camera m_c;
};

void BM_UpdateEmptyFrame(benchmark::State& state) {
  std::unique_ptr<Engine> slot;
  g_engine = &slot;
  slot = std::make_unique<Engine>();
  slot->m_graphics = std::make_unique<NullGraphics>();
  auto& system = static_cast<CSystem&>(*slot->m_system);
  system.SetRunStateForTest(3);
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
