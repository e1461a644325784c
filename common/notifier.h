#pragma once
// The one-slot request channel from the main thread to the window thread: the interface and
// the request codes. Services of every subsystem post through it (the graphics device asks
// for its reset, the camera for its probe); the channel itself lives in app/.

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
