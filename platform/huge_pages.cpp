#include "platform/huge_pages.h"

#include <sys/stat.h>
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

// The program's own file, by the path it was found at, so that the restarted run keeps the
// name it was started with (tools list and signal processes by it); the kernel's link to the
// running file when that path no longer leads to the same file.
std::string OwnFile() {
  const char* self = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink(self, path, sizeof path - 1);
  if (n <= 0) return self;
  path[n] = '\0';
  struct stat running, found;
  if (stat(self, &running) != 0 || stat(path, &found) != 0 || running.st_dev != found.st_dev ||
      running.st_ino != found.st_ino)
    return self;
  return path;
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
  execv(OwnFile().c_str(), argv);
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
