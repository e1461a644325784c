#pragma once
#include <string>
#include <vector>

namespace platform {
class Window;
}

struct DropPoint {
  int x = 0, y = 0;
};

class IDragDrop {
 public:
  virtual ~IDragDrop() = default;
  virtual bool Init(platform::Window* window, bool enable) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void Enable(bool enable) = 0;
  virtual const std::vector<std::wstring>* GetFiles() const = 0;
  virtual const DropPoint* GetDropPoint() const = 0;
  // Window thread: one dropped file at a time, as the window delivers them.
  virtual void OnDropFile(const std::wstring& path, int x, int y) = 0;
};
