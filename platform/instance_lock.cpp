#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/text.h"

namespace platform {
namespace {

// The name never becomes part of the path as text: it is reduced to a hash, so titles with
// slashes or dots cannot point the lock anywhere else.
std::string LockPath(const std::wstring& name) {
  std::string utf8 = ToUtf8(name);
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : utf8) {
    h ^= c;
    h *= 1099511628211ull;
  }
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (dir && *dir) ? dir : "/tmp";
  char file[64];
  std::snprintf(file, sizeof(file), "/plume-%u-%016llx.lock", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(h));
  return base + file;
}

int OpenLock(const std::wstring& name) {
  return ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::wstring& name) {
  Release();
  int fd = OpenLock(name);
  if (fd < 0) return true;  // no place for locks: do not stop the program for it
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void InstanceLock::Release() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

std::string InstanceLock::PathOf(const std::wstring& name) { return LockPath(name); }

bool InstanceLock::IsHeld(const std::wstring& name) {
  int fd = OpenLock(name);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);  // closing drops the probe's own lock
  return held;
}

}  // namespace platform
