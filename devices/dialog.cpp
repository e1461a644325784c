/*
 * Runs the desktop's file, colour and folder dialogs on the window thread for callers on the main
 * thread. A call such as OpenFile stores its parameters, posts a request code and sleeps until the
 * notifier is done; the matching Show method reads them, runs the dialog and leaves the outcome in
 * a member, which the caller then returns. An empty optional means that nothing was chosen.
 */
#include <chrono>
#include <thread>

#include "common/engine.h"
#include "common/notifier.h"
#include "devices/device_services.h"
#include "platform/desktop_dialogs.h"
#include "platform/text.h"

namespace {

// The user's own colours of the colour dialog, 0xRRGGBB, kept for the whole process so that
// the dialog offers them again next time.
uint32_t g_customColors[16] = {
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// Main thread: hands the request to the window thread and waits until it has been served.
void Request(int code) {
  INotifier& notifier = *GetEngine().m_notifier;
  notifier.Post(code);
  while (!notifier.IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

std::vector<platform::FileFilter> FiltersOf(const std::wstring& filter) {
  // A malformed filter is not handed on: the dialog then lists every file.
  return ParseDialogFilter(filter).value_or(std::vector<platform::FileFilter>());
}

std::optional<std::wstring> Wide(const std::optional<std::string>& path) {
  // Keeps "nothing chosen" apart from an empty path.
  if (!path) return std::nullopt;
  return platform::FromUtf8(*path);
}

}  // namespace

// Splits at line feeds first and pairs the parts afterwards. L"Images\n*.png;*.jpg\n" gives two
// parts and so one filter, Images, with the patterns *.png and *.jpg. An empty string has no parts
// and gives an empty list, not nullopt.
std::optional<std::vector<platform::FileFilter>> ParseDialogFilter(const std::wstring& filter) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start < filter.size()) {
    size_t end = filter.find(L'\n', start);
    if (end == std::wstring::npos) return std::nullopt;  // the last part is not ended
    parts.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() % 2 != 0) return std::nullopt;  // a name without its pattern
  std::vector<platform::FileFilter> out;
  for (size_t i = 0; i < parts.size(); i += 2) {
    platform::FileFilter f;
    f.name = platform::ToUtf8(parts[i]);
    const std::wstring& patterns = parts[i + 1];
    size_t from = 0;
    // The last pattern has no semicolon after it, so the end of the string closes it and from then
    // passes the size, which ends the loop. Empty pieces are dropped: "*.png;" gives one pattern.
    while (from <= patterns.size()) {
      size_t semi = patterns.find(L';', from);
      if (semi == std::wstring::npos) semi = patterns.size();
      std::wstring p = patterns.substr(from, semi - from);
      if (!p.empty()) f.patterns.push_back(platform::ToUtf8(p));
      from = semi + 1;
    }
    out.push_back(std::move(f));
  }
  return out;
}

bool CDialog::ShowOpenDialog() {
  m_openResult.reset();
  m_openResult = Wide(platform::ShowOpenFileDialog(m_window, platform::ToUtf8(m_openTitle),
                                                   FiltersOf(m_openFilter)));
  return m_openResult.has_value();
}

bool CDialog::ShowSaveDialog() {
  m_saveResult.reset();
  m_saveResult = Wide(platform::ShowSaveFileDialog(m_window, platform::ToUtf8(m_saveTitle),
                                                   FiltersOf(m_saveFilter)));
  return m_saveResult.has_value();
}

bool CDialog::ShowColorDialog() {
  std::optional<uint32_t> rgb = platform::ShowColorDialog(m_window, 0xFFFFFF, g_customColors);
  if (rgb) {
    // The dialog's colour has no alpha, so the top byte is filled in: 0x336699 becomes 0xFF336699.
    m_colorResult = 0xFF000000u | *rgb;
  } else {
    m_colorResult.reset();
  }
  // True even when no colour was chosen, unlike the open and save dialogs; only m_colorResult
  // tells the difference.
  return true;
}

bool CDialog::ShowFolderDialog() {
  m_folderResult.reset();
  m_folderResult = Wide(platform::ShowFolderDialog(m_window));
  return true;
}

std::optional<std::wstring> CDialog::OpenFile(const std::wstring& title, const std::wstring& filter) {
  m_openTitle = title;
  m_openFilter = filter;
  Request(kRequestOpenDialog);
  return m_openResult;
}

std::optional<std::wstring> CDialog::SaveFile(const std::wstring& title, const std::wstring& filter) {
  m_saveTitle = title;
  m_saveFilter = filter;
  Request(kRequestSaveDialog);
  return m_saveResult;
}

std::optional<uint32_t> CDialog::SelectColor() {
  Request(kRequestColorDialog);
  return m_colorResult;
}

std::optional<std::wstring> CDialog::SelectFolder() {
  Request(kRequestFolderDialog);
  return m_folderResult;
}

// Callers see the live table, not a copy, so its values can change when a colour dialog is served.
const uint32_t* DialogCustomColors() { return g_customColors; }
