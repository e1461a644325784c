/*
 * Passes dropped files from the window thread to the main thread through a slot that holds one
 * drop. DeliverDrop converts the event's paths, OnDropFiles fills the slot, and either getter
 * moves it into the main thread's copy; a newer drop replaces one not yet taken.
 */
#include "devices/device_services.h"
#include "platform/text.h"
#include "platform/window.h"

bool CDragDrop::Init(platform::Window* window, bool enable) {
  m_window = window;
  m_enabled = enable;
  return true;
}

void CDragDrop::Enable(bool enable) {
  m_enabled = enable;
  if (m_window) m_window->AcceptFiles(enable);
  if (enable) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Switching off forgets both the waiting drop and the list already taken; the last point stays.
  m_pending = false;
  m_dropped.clear();
  m_files.clear();
}

void CDragDrop::OnDropFiles(const std::vector<std::wstring>& paths, DropPoint point) {
  // A drop still queued when the service was switched off is not taken.
  if (!m_enabled) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dropped = paths;
  m_droppedPoint = point;
  m_pending = true;
}

void CDragDrop::TakeLatest() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Without this test, GetDropPoint called after GetFiles would swap the old list back in.
  if (!m_pending) return;
  m_files.swap(m_dropped);
  m_point = m_droppedPoint;
  m_pending = false;
}

const std::vector<std::wstring>* CDragDrop::GetFiles() const {
  TakeLatest();
  return &m_files;
}

const DropPoint* CDragDrop::GetDropPoint() const {
  TakeLatest();
  return &m_point;
}

void DeliverDrop(IDragDrop& target, const platform::Event& event) {
  std::vector<std::wstring> paths;
  paths.reserve(event.paths.size());
  for (const std::string& p : event.paths) paths.push_back(platform::FromUtf8(p));
  target.OnDropFiles(paths, {event.x, event.y});
}
