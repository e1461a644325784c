#pragma once
// The loading fills a few hundred megabytes of heap for the first time, and on this kind of
// machine the kernel's zeroing of fresh pages is most of what that costs: done by the loading
// thread as it writes, it stood between the start and the first frame. Yet a core waits for
// much of the start-up (while the window and the device are made on the other, and later while
// the loading thread uploads alone). The warmer grows the heap at once by a given amount,
// hands it back to the allocator (which keeps it, see KeepFreedMemoryForTheDriver) and has a
// thread of the lowest priority fault it in, from the end the allocator hands out first.
// Whatever the loading reaches first it faults in itself, as before; nothing is ever written to
// the memory, so the warmer never races with the allocations made from it.
#include <cstddef>
#include <memory>

namespace platform {

class HeapWarmer {
 public:
  // Starts warming `bytes` of heap (rounded down to whole 16 MiB blocks); nothing without the
  // means (not glibc's allocator on Linux, as under a sanitizer; no thread). Start it after
  // KeepFreedMemoryForTheDriver, which makes the allocator give such blocks from the heap and
  // keep them there when they are freed.
  explicit HeapWarmer(size_t bytes);
  // Stops after the step in hand and waits for the thread.
  ~HeapWarmer();
  HeapWarmer(const HeapWarmer&) = delete;
  HeapWarmer& operator=(const HeapWarmer&) = delete;

  // Whether this build can warm the heap at all.
  static bool Supported();

  // The heap's span that was handed back and warmed, [begin, end); both null when there was
  // none.
  struct Span {
    const char* begin = nullptr;
    const char* end = nullptr;
  };
  // Waits until the span is faulted in (or warming stopped), for tests and measurements.
  Span Wait();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace platform
