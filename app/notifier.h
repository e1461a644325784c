#pragma once
// The one-slot request channel from the main thread to the window thread.
#include <atomic>
#include <cstdint>

class INotifier {
 public:
  virtual ~INotifier() = default;
  virtual bool Init() = 0;
  virtual void Post(int code) = 0;
  virtual int Peek() = 0;
  virtual void Done() = 0;
  virtual bool IsDone() = 0;
};

// Request codes served by the window thread.
enum NotifierCode : int {
  kRequestNone = 0,
  kRequestCameraProbe = 1,
  kRequestSplashClose = 2,
  kRequestOpenDialog = 3,
  kRequestSaveDialog = 4,
  kRequestColorDialog = 5,
  kRequestFolderDialog = 6,
  kRequestDeviceReset = 7,
};

class CNotifier : public INotifier {
 public:
  bool Init() override { return true; }
  void Post(int code) override;
  int Peek() override;
  void Done() override;
  bool IsDone() override;
};
