// The heap warmer in a program of its own: what the allocator hands out next depends on what
// the process freed before, so no other test shares this one's heap.
#include "platform/heap_warmer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/gpu_gl_device.h"

namespace {

// Pages of [begin, end) that are not in memory; -1 when the range is not mapped.
long AbsentPages(const char* begin, const char* end) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
  std::vector<unsigned char> resident((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return -1;
  long absent = 0;
  for (unsigned char r : resident) absent += (r & 1) ? 0 : 1;
  return absent;
}

TEST(HeapWarmerTest, FaultsInAHeapSpanThatTheNextAllocationsComeFrom) {
  if (!platform::HeapWarmer::Supported()) GTEST_SKIP() << "no heap to warm in this build";
  // As the program sets the allocator before it starts the warmer.
  gpu::KeepFreedMemoryForTheDriver();
  platform::HeapWarmer warmer(size_t{64} << 20);
  const platform::HeapWarmer::Span span = warmer.Wait();
  ASSERT_NE(span.begin, nullptr);
  ASSERT_GE(span.end - span.begin, 48 << 20);
  // Handed back to the allocator, yet all in memory.
  EXPECT_EQ(AbsentPages(span.begin, span.end), 0);

  // The next large allocations are carved from the warmed span (from its start, which may take
  // in a few freed bytes before it), and are in memory before anything is written to them.
  std::vector<char*> taken;
  for (int i = 0; i < 4; ++i) {
    char* block = static_cast<char*>(std::malloc(size_t{10} << 20));
    ASSERT_NE(block, nullptr);
    taken.push_back(block);
    EXPECT_GE(block, span.begin - 4096);
    EXPECT_LE(block + (10 << 20), span.end);
    EXPECT_EQ(AbsentPages(block, block + (10 << 20)), 0) << "block " << i;
  }
  for (char* block : taken) std::free(block);
}

}  // namespace
