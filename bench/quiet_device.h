#pragma once
// For the benchmarks of the demo's own work per frame: a recording device that keeps nothing
// of what a frame sends (draws, constants, bindings, states), so that thousands of frames do
// not pile up records and only the demo's and the services' own work is timed, and a count of
// the program's heap allocations. Include this in exactly one source file of a benchmark
// program: it replaces the global operator new of that program.
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/gpu_fake_device.h"

namespace bench_support {

inline std::atomic<long> g_allocations{0};

// Heap allocations made by the program so far.
inline long Allocations() { return g_allocations.load(std::memory_order_relaxed); }

class QuietDevice : public gpu::FakeDevice {
 public:
  explicit QuietDevice(const gpu::PresentParameters& params) : gpu::FakeDevice(params) {
    SetRecordsBufferLocks(false);
  }
  gpu::Result DrawIndexedPrimitive(gpu::PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t,
                                   uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result DrawPrimitive(gpu::PrimitiveType, uint32_t, uint32_t) override { return gpu::kOk; }
  gpu::Result SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result SetStreamSource(uint32_t, gpu::VertexBuffer*, uint32_t, uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result SetIndices(gpu::IndexBuffer*) override { return gpu::kOk; }
  gpu::Result SetTexture(uint32_t, gpu::Texture*) override { return gpu::kOk; }
  gpu::Result SetRenderState(gpu::RenderState, uint32_t) override { return gpu::kOk; }
  gpu::Result SetVertexDeclaration(gpu::VertexDeclaration*) override { return gpu::kOk; }
  gpu::Result SetVertexShader(gpu::VertexShader*) override { return gpu::kOk; }
  gpu::Result SetPixelShader(gpu::PixelShader*) override { return gpu::kOk; }
};

}  // namespace bench_support

void* operator new(std::size_t n) {
  bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
