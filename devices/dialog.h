#pragma once
// The dialog service: the open, save, colour and folder dialogs, shown on the window thread
// when the main thread posts their requests.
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
