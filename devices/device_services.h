#pragma once
// Camera, clipboard, drag and drop, and dialogs.
#include <string>
#include <vector>

#include "devices/camera.h"
#include "devices/clipboard.h"
#include "devices/dialog.h"
#include "devices/drag_drop.h"

// UNFINISHED: no capture device is opened yet.
class CCamera : public ICamera {
 public:
  bool Init() override { return true; }
};

// UNFINISHED: stores the window; clipboard formats are not served yet.
class CClipboard : public IClipboard {
 public:
  bool Init(platform::Window* window) override {
    m_window = window;
    return true;
  }

 private:
  platform::Window* m_window = nullptr;
};

class CDragDrop : public IDragDrop {
 public:
  bool Init(platform::Window* window, bool enable) override;
  bool IsEnabled() const override { return m_enabled; }
  void Enable(bool enable) override;
  const std::vector<std::wstring>* GetFiles() const override { return &m_files; }
  const DropPoint* GetDropPoint() const override { return &m_point; }
  void OnDropFile(const std::wstring& path, int x, int y) override;

 private:
  platform::Window* m_window = nullptr;
  bool m_enabled = false;
  std::vector<std::wstring> m_files;
  DropPoint m_point;
};

// UNFINISHED: the dialogs are not shown yet; each request reports that nothing was chosen.
class CDialog : public IDialog {
 public:
  bool Init(platform::Window* window) override {
    m_window = window;
    return true;
  }
  bool ShowOpenDialog() override { return false; }
  bool ShowSaveDialog() override { return false; }
  bool ShowColorDialog() override { return false; }
  bool ShowFolderDialog() override { return false; }

 private:
  platform::Window* m_window = nullptr;
};
