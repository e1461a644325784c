#include "app/notifier.h"

namespace {
// Process-wide, like the rest of the cross-thread counters.
std::atomic<int32_t> g_pending{0};
std::atomic<int32_t> g_request{0};
}  // namespace

void CNotifier::Post(int code) {
  g_request.exchange(code);
  g_pending.fetch_add(1);
}

int CNotifier::Peek() { return g_pending.load() != 0 ? g_request.load() : 0; }

void CNotifier::Done() {
  g_request.exchange(0);
  g_pending.exchange(0);
}

bool CNotifier::IsDone() { return g_pending.load() == 0; }
