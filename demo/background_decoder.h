#pragma once
// Decodes the loading's pictures and its soundtrack on one worker thread, in the order they
// are listed, so that the loading uploads one picture and generates its meshes while the next
// files decode on the other core. Taking a file waits until it is decoded. Without a thread
// (one could not be started) each file decodes when it is taken.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/wave.h"
#include "image/image.h"

class BackgroundDecoder {
 public:
  BackgroundDecoder(std::vector<std::wstring> pictures, std::wstring sound);
  // Stops after the file in hand; what was not taken is dropped.
  ~BackgroundDecoder();
  BackgroundDecoder(const BackgroundDecoder&) = delete;
  BackgroundDecoder& operator=(const BackgroundDecoder&) = delete;

  // The next listed picture of that path, once decoded (empty if it could not be read). A path
  // listed more than once is decoded once, at its first place, and each later entry gets a
  // copy then. A path not listed, or taken more often than listed, decodes here and now. Any
  // thread may take pictures.
  Image TakePicture(const std::wstring& path);
  // The soundtrack's wave, once decoded; the second call decodes it again.
  Wave TakeSound();

 private:
  struct Picture {
    std::wstring path;
    Image image;
    bool ready = false;
    bool taken = false;
  };

  void Run();

  std::vector<Picture> m_pictures;
  std::wstring m_soundPath;
  Wave m_sound;
  bool m_soundReady = false;
  bool m_soundTaken = false;
  bool m_stop = false;
  std::mutex m_mutex;
  std::condition_variable m_decoded;
  std::thread m_worker;
};
