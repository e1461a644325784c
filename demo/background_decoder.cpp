/*
 * One worker fills the picture list in order, then the sound, while takers wait on a shared
 * condition variable until the entry they claimed is ready. The mutex guards the flags and the
 * handing over of results; the worker decodes outside it. If no worker could be started, takers
 * decode for themselves.
 */
#include "demo/background_decoder.h"

#include <system_error>
#include <utility>

BackgroundDecoder::BackgroundDecoder(std::vector<std::wstring> pictures, std::wstring sound)
    : m_soundPath(std::move(sound)) {
  m_pictures.reserve(pictures.size());
  for (std::wstring& path : pictures) m_pictures.push_back(Picture{std::move(path), Image(), false, false});
  try {
    // Started once the list is complete: it never grows afterwards, so references into it stay
    // valid while the mutex is released.
    m_worker = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No worker: TakePicture and TakeSound decode on the caller's thread.
  }
}

BackgroundDecoder::~BackgroundDecoder() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  if (m_worker.joinable()) m_worker.join();
}

void BackgroundDecoder::Run() {
  for (size_t i = 0; i < m_pictures.size(); ++i) {
    Picture& picture = m_pictures[i];
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stop) return;
      if (picture.ready) continue;  // a copy of an earlier entry
    }
    // The path and the image are this thread's until `ready` is set.
    Image image(picture.path);
    std::lock_guard<std::mutex> lock(m_mutex);
    // With paths A, B, A, decoding entry 0 also fills entry 2, which the outer loop then skips.
    for (size_t j = i + 1; j < m_pictures.size(); ++j) {
      Picture& again = m_pictures[j];
      if (again.path != picture.path) continue;
      again.image = image;
      again.ready = true;
    }
    picture.image = std::move(image);
    picture.ready = true;
    m_decoded.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
  }
  Wave sound(m_soundPath);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sound = std::move(sound);
  m_soundReady = true;
  m_decoded.notify_all();
}

Image BackgroundDecoder::TakePicture(const std::wstring& path) {
  if (m_worker.joinable()) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (Picture& picture : m_pictures) {
      if (picture.taken || picture.path != path) continue;
      // Claimed before the wait, which releases the mutex: another taker of the same path must
      // move on to a later entry.
      picture.taken = true;
      m_decoded.wait(lock, [&picture] { return picture.ready; });
      return std::move(picture.image);
    }
  }
  return Image(path);
}

Wave BackgroundDecoder::TakeSound() {
  if (m_worker.joinable()) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_soundTaken) {
      m_soundTaken = true;
      m_decoded.wait(lock, [this] { return m_soundReady; });
      return std::move(m_sound);
    }
  }
  return Wave(m_soundPath);
}
