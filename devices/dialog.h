#pragma once
// The desktop's open-file, save-file, colour and folder dialogs. The main thread asks; the
// dialog itself runs on the window thread, which owns the windows, through the request channel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Window;
struct FileFilter;
}  // namespace platform

class IDialog {
 public:
  virtual ~IDialog() = default;
  virtual bool Init(platform::Window* window) = 0;
  // Window thread, request codes 3 to 6.
  virtual bool ShowOpenDialog() = 0;
  virtual bool ShowSaveDialog() = 0;
  virtual bool ShowColorDialog() = 0;
  virtual bool ShowFolderDialog() = 0;
  // Main thread: post the request, wait for the window thread, return what was chosen.
  // A filter is display-name and pattern pairs, every part followed by a line feed, such as
  // L"Images\n*.png;*.jpg\n".
  virtual std::optional<std::wstring> OpenFile(const std::wstring& title, const std::wstring& filter) = 0;
  virtual std::optional<std::wstring> SaveFile(const std::wstring& title, const std::wstring& filter) = 0;
  virtual std::optional<uint32_t> SelectColor() = 0;  // 0xAARRGGBB, alpha 255
  virtual std::optional<std::wstring> SelectFolder() = 0;
};

// The file types of a filter string. A filter that is not made of whole pairs each ended by a
// line feed (say the last line feed is missing) is refused as a whole: nullopt.
std::optional<std::vector<platform::FileFilter>> ParseDialogFilter(const std::wstring& filter);
