#include "app/notifier.h"

#include "platform/window.h"

namespace {
// Process-wide, like the rest of the cross-thread counters.
std::atomic<int32_t> g_pending{0};
std::atomic<int32_t> g_request{0};
}  // namespace

void CNotifier::Post(int code) {
  // The channel holds one request. The splash close is posted without waiting and keeps the
  // window thread busy for a few hundred milliseconds; a request posted meanwhile would
  // overwrite its code and be acknowledged by the same Done() without ever being served (a
  // device reset reported as done that never happened). So a post first waits until the
  // channel is idle. Only the main thread posts, so nothing can slip in between.
  while (g_pending.load() != 0) platform::SleepMs(1);
  g_request.exchange(code);
  g_pending.fetch_add(1);
}

int CNotifier::Peek() { return g_pending.load() != 0 ? g_request.load() : 0; }

void CNotifier::Done() {
  g_request.exchange(0);
  g_pending.exchange(0);
}

bool CNotifier::IsDone() { return g_pending.load() == 0; }
