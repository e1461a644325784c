#pragma once
// Camera, clipboard, drag and drop, and dialogs.
#include <atomic>
#include <mutex>
#include <optional>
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

// The dialogs on the desktop's own. The main thread writes the parameters before it posts and
// reads the result after the window thread has served the request, so the two never touch a
// field at the same time.
class CDialog : public IDialog {
 public:
  bool Init(platform::Window* window) override {
    m_window = window;
    return true;
  }
  bool ShowOpenDialog() override;
  bool ShowSaveDialog() override;
  bool ShowColorDialog() override;
  bool ShowFolderDialog() override;
  std::optional<std::wstring> OpenFile(const std::wstring& title, const std::wstring& filter) override;
  std::optional<std::wstring> SaveFile(const std::wstring& title, const std::wstring& filter) override;
  std::optional<uint32_t> SelectColor() override;
  std::optional<std::wstring> SelectFolder() override;

 private:
  platform::Window* m_window = nullptr;
  std::optional<std::wstring> m_openResult;
  std::optional<std::wstring> m_saveResult;
  std::wstring m_openTitle, m_openFilter;
  std::wstring m_saveTitle, m_saveFilter;
  std::optional<uint32_t> m_colorResult;
  std::optional<std::wstring> m_folderResult;
};

// The colour dialog's custom colours (16, 0xRRGGBB), kept for the whole process.
const uint32_t* DialogCustomColors();
