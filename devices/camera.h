#pragma once
// The camera service. Its start-up looks for a camera and runs on the window thread, which the
// main thread asks for it with the camera-probe request.
class ICamera {
 public:
  virtual ~ICamera() = default;
  virtual bool Init() = 0;  // window thread, request code 1
};
