#pragma once
// The desktop's standard dialogs: open file, save file, colour and folder. Each runs modally
// on the window thread (the thread that pumps the windows' events) and returns when the user
// has chosen or cancelled; no other thread may call them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Window;

// One entry of a file type list: the name shown and its patterns (such as *.png), matched
// without regard to case; "*.*" stands for every file.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// Paths are UTF-8. `owner` (may be null) is the window the dialog belongs to and stays above.
std::optional<std::string> ShowOpenFileDialog(Window* owner, const std::string& title,
                                              const std::vector<FileFilter>& filters);
// Asks before replacing an existing file. A name typed without an extension gets the one of
// the chosen type's first pattern when that pattern is a plain *.ext.
std::optional<std::string> ShowSaveFileDialog(Window* owner, const std::string& title,
                                              const std::vector<FileFilter>& filters);
std::optional<std::string> ShowFolderDialog(Window* owner);

// Colours are 0xRRGGBB. `custom` holds the user's own colours, offered beside the basic ones;
// a colour chosen that is not among them is put first (the last one drops out), so the list
// carries the latest choices from one dialog to the next.
std::optional<uint32_t> ShowColorDialog(Window* owner, uint32_t initial, uint32_t custom[16]);

}  // namespace platform
