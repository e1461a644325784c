#include "devices/device_services.h"

bool CDragDrop::Init(platform::Window* window, bool enable) {
  m_window = window;
  m_enabled = enable;
  return true;
}

void CDragDrop::Enable(bool enable) {
  m_enabled = enable;
  if (!enable) m_files.clear();
}

// UNFINISHED: the hand-over of the file list to the main thread is not built yet; the list is
// only kept here.
void CDragDrop::OnDropFile(const std::wstring& path, int x, int y) {
  if (!m_enabled) return;
  m_files.push_back(path);
  m_point = {x, y};
}
