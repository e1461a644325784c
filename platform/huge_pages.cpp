#include "platform/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";

// "always [madvise] never": the bracketed mode is the one in force.
bool KernelGivesHugePages() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(in, modes) && modes.find("[never]") == std::string::npos &&
         modes.find('[') != std::string::npos;
}

}  // namespace

std::optional<std::string> TunablesWithHugePages(const char* current) {
  const std::string setting = std::string(kTunable) + "=1";
  if (!current || !*current) return setting;
  if (std::strstr(current, kTunable)) return std::nullopt;
  return std::string(current) + ":" + setting;
}

void RestartWithHugePageHeap(char* argv[]) {
#if defined(__linux__) && defined(__GLIBC__)
  const char* current = std::getenv("GLIBC_TUNABLES");
  const std::optional<std::string> tunables = TunablesWithHugePages(current);
  if (!tunables || !KernelGivesHugePages()) return;
  const std::string before = current ? current : "";
  if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the program goes on as it was started.
  if (current)
    setenv("GLIBC_TUNABLES", before.c_str(), 1);
  else
    unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

}  // namespace platform
