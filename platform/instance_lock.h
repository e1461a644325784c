#pragma once
// A per-user lock named after a text: what lets one instance of a program find another.
#include <string>

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock; false when another process holds it.
  bool Acquire(const std::wstring& name);
  void Release();
  // True when another process holds the lock of that name.
  static bool IsHeld(const std::wstring& name);
  // The file that holds the lock of that name (for messages).
  static std::string PathOf(const std::wstring& name);

 private:
  int m_fd = -1;
};

}  // namespace platform
