#pragma once
// Camera, clipboard, drag and drop, and dialogs.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "devices/camera_service.h"
#include "devices/clipboard.h"
#include "devices/dialog.h"
#include "devices/drag_drop.h"

// The X clipboard: text as UTF-8 (also offered as Latin-1 for old clients), images as PNG with
// their alpha, file lists as URI lists.
class CClipboard : public IClipboard {
 public:
  ~CClipboard() override;
  bool Init(platform::Window* window) override {
    m_window = window;
    return true;
  }
  int GetFormat() override;
  std::wstring GetText() override;
  Image GetImage() override;
  bool ReadFiles() override;
  std::vector<std::wstring> GetFiles() const override { return m_files; }
  void SetText(const std::wstring& text) override;
  void SetImage(const Image& image) override;
  void Clear() override;

 private:
  platform::Window* m_window = nullptr;
  std::vector<std::wstring> m_files;
};

// The window thread writes each drop into a hand-over slot under a lock; the main thread
// takes the latest one into its own copy when it asks, so it never reads a list being written.
class CDragDrop : public IDragDrop {
 public:
  bool Init(platform::Window* window, bool enable) override;
  bool IsEnabled() const override { return m_enabled.load(); }
  void Enable(bool enable) override;
  const std::vector<std::wstring>* GetFiles() const override;
  const DropPoint* GetDropPoint() const override;
  void OnDropFiles(const std::vector<std::wstring>& paths, DropPoint point) override;

 private:
  void TakeLatest() const;

  platform::Window* m_window = nullptr;
  std::atomic<bool> m_enabled{false};
  mutable std::mutex m_mutex;
  mutable bool m_pending = false;             // under m_mutex
  mutable std::vector<std::wstring> m_dropped;  // under m_mutex: the latest drop
  mutable DropPoint m_droppedPoint;           // under m_mutex
  mutable std::vector<std::wstring> m_files;  // the main thread's copy
  mutable DropPoint m_point;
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
