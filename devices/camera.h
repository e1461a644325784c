#pragma once
// Frames of the first video capture device as engine images with an alpha channel.

struct Image;

class ICamera {
 public:
  virtual ~ICamera() = default;
  // Window thread, request code 1: opens the device once to see whether it is there.
  virtual bool Init() = 0;
  // Main thread from here on.
  virtual bool Start() = 0;
  virtual bool IsActive() = 0;
  virtual void Stop() = 0;
  // Captures one frame; the image stays valid until the next call (empty when none came).
  virtual const Image* GetFrame() = 0;
};
