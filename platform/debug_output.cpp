#include "platform/debug_output.h"

#include <unistd.h>

#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {
std::mutex g_hookMutex;  // guards only the test hook, never the normal path's write
DebugOutputHook g_hook;
}  // namespace

void DebugOutput(const std::wstring& line) {
  std::string utf8 = ToUtf8(line);
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_hook) {
      g_hook(utf8);
      return;
    }
  }
  // One write per line: a pipe or terminal receives it whole.
  const char* p = utf8.data();
  size_t left = utf8.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void SetDebugOutputHook(DebugOutputHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

}  // namespace platform
