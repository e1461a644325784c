#pragma once
// The camera on the capture library's video capture, which is loaded from its module the first
// time the camera is opened (see camera_capture.h); without the module there is no camera.
#include <memory>

#include "devices/camera.h"
#include "image/image.h"

// Names a video file that stands in for device 0 (tests feed frames through it). The file
// starts again from its beginning when it runs out, as a camera never ends.
inline constexpr const char* kCameraFileVariable = "PLUME_CAMERA_FILE";

class CCamera : public ICamera {
 public:
  CCamera();
  ~CCamera() override;
  bool Init() override;
  bool Start() override;
  bool IsActive() override;
  void Stop() override;
  const Image* GetFrame() override;

 private:
  struct Capture;
  bool Loaded();  // the capture module is loaded (looked for once); false without it
  bool Open();    // device 0 (or the stand-in file); true when open
  void Read();   // one frame into the capture's frame (empty when none came)

  std::unique_ptr<Capture> m_capture;  // the module and its capture object
  Image m_image;
  bool m_probed = false;
  bool m_settled = false;
};
