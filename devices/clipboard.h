#pragma once
// The system clipboard: text, images and lists of files, read and written from the calling
// thread.
#include <string>
#include <vector>

#include "image/image.h"

namespace platform {
class Window;
}

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  virtual bool Init(platform::Window* window) = 0;
  // 0 when the clipboard cannot be reached or holds none of these; otherwise the first
  // available of 1 text, 2 image, 3 file list.
  virtual int GetFormat() = 0;
  virtual std::wstring GetText() = 0;
  virtual Image GetImage() = 0;
  // Replaces the stored file list with the clipboard's; false when it holds none.
  virtual bool ReadFiles() = 0;
  virtual std::vector<std::wstring> GetFiles() const = 0;
  virtual void SetText(const std::wstring& text) = 0;
  virtual void SetImage(const Image& image) = 0;
  virtual void Clear() = 0;
};

// The file paths of a URI list ("text/uri-list", or a file manager's copied-files list whose
// first line says copy or cut): local file URIs only, percent escapes decoded.
std::vector<std::string> PathsFromUriList(const std::string& list);
// A URI list naming the given local paths.
std::string UriListFromPaths(const std::vector<std::string>& paths);
