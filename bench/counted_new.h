#pragma once
// A count of the program's heap allocations, for benchmarks that check a frame makes none.
// Include this in exactly one source file of a benchmark program: it replaces the global
// operator new and delete of that program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_support {

inline std::atomic<long> g_allocations{0};

// Heap allocations made by the program so far (and by any allocator that adds to the count).
inline long Allocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace bench_support

// The replacements below pair malloc with free; GCC cannot see that operator new is replaced
// too when it inlines a delete, and would warn about a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
