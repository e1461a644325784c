#pragma once
// Files dropped onto the main window: the window thread delivers each drop, the main thread
// reads the latest list and the point where it landed.
#include <string>
#include <vector>

namespace platform {
class Window;
struct Event;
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
  // Main thread. The list and the point belong to the same drop; both stay as they are until
  // the next call of either on the main thread.
  virtual const std::vector<std::wstring>* GetFiles() const = 0;
  virtual const DropPoint* GetDropPoint() const = 0;
  // Window thread: one whole drop, the paths in the order the system reports them and the
  // point in client coordinates.
  virtual void OnDropFiles(const std::vector<std::wstring>& paths, DropPoint point) = 0;
};

// Window thread: hands a drop event of the window's queue to the service.
void DeliverDrop(IDragDrop& target, const platform::Event& event);
