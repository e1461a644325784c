#include "platform/heap_warmer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// The sanitizers bring allocators of their own, which give large blocks mappings of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUME_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLUME_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(PLUME_OWN_ALLOCATOR)
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#define PLUME_HEAP_WARMER 1
#endif

namespace platform {

#if PLUME_HEAP_WARMER
namespace {

// Below the allocator's threshold for giving a block a mapping of its own (32 MiB here), so the
// blocks come from the heap, one after the other.
constexpr size_t kBlock = size_t{16} << 20;
// One transparent huge page: a step of populating holds up no other thread for long.
constexpr size_t kStep = size_t{2} << 20;

}  // namespace
#endif

struct HeapWarmer::State {
  size_t bytes = 0;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  HeapWarmer::Span span;
  std::thread thread;

  void Run();
  void Finish(HeapWarmer::Span warmed) {
    std::lock_guard<std::mutex> lock(mutex);
    span = warmed;
    done = true;
    finished.notify_all();
  }
};

void HeapWarmer::State::Run() {
#if PLUME_HEAP_WARMER
  // Only a core that would otherwise wait runs this.
  sched_param idle{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);

  // The blocks are taken from the top of the heap in one go and handed straight back; the
  // allocator then holds them as free space, to be handed out again from its low end.
  std::vector<char*> blocks;
  for (size_t taken = 0; taken + kBlock <= bytes; taken += kBlock) {
    char* block = static_cast<char*>(std::malloc(kBlock));
    if (!block) break;
    blocks.push_back(block);
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  std::sort(blocks.begin(), blocks.end());

  // Populating writes nothing: what an allocation made from the span meanwhile (by another
  // thread) holds stays as it is. A block the allocator gave back to the system (it had a
  // mapping of its own) is no longer mapped, and the kernel refuses it.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (char* block : blocks) {
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kBlock) & ~(page - 1);
    for (uintptr_t at = reinterpret_cast<uintptr_t>(block) & ~(page - 1); at < end;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const uintptr_t next = std::min(end, (at + kStep) & ~(kStep - 1));
      if (madvise(reinterpret_cast<void*>(at), next - at, MADV_POPULATE_WRITE) != 0) break;
      at = next;
    }
  }
  if (blocks.empty()) {
    Finish({});
  } else {
    Finish({blocks.front(), blocks.back() + kBlock});
  }
#else
  Finish({});
#endif
}

bool HeapWarmer::Supported() {
#if PLUME_HEAP_WARMER
  return true;
#else
  return false;
#endif
}

HeapWarmer::HeapWarmer(size_t bytes) {
#if PLUME_HEAP_WARMER
  auto state = std::make_unique<State>();
  state->bytes = bytes;
  try {
    State* s = state.get();
    state->thread = std::thread([s] { s->Run(); });
  } catch (const std::system_error&) {
    return;
  }
  m_state = std::move(state);
#else
  (void)bytes;
#endif
}

HeapWarmer::~HeapWarmer() {
  if (!m_state) return;
  m_state->stop = true;
  if (m_state->thread.joinable()) m_state->thread.join();
}

HeapWarmer::Span HeapWarmer::Wait() {
  if (!m_state) return {};
  std::unique_lock<std::mutex> lock(m_state->mutex);
  m_state->finished.wait(lock, [this] { return m_state->done; });
  return m_state->span;
}

}  // namespace platform
