#pragma once

namespace platform {
class Window;
}

class IDialog {
 public:
  virtual ~IDialog() = default;
  virtual bool Init(platform::Window* window) = 0;
  // Window thread, request codes 3 to 6.
  virtual bool ShowOpenDialog() = 0;
  virtual bool ShowSaveDialog() = 0;
  virtual bool ShowColorDialog() = 0;
  virtual bool ShowFolderDialog() = 0;
};
