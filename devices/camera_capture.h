#pragma once
// The camera's capture library behind a small interface. That library brings about a hundred
// more shared libraries with it (video, image and container formats) that a run without the
// camera never uses, so it lives in a module of its own (camera_capture_module.cpp, built as
// libplume_camera.so next to the program) that the camera loads the first time it is opened.
#include <cstdint>

class CameraCapture {
 public:
  virtual ~CameraCapture() = default;
  // Opens a video file or a capture device; true when open. Library errors count as false.
  virtual bool OpenFile(const char* path) = 0;
  virtual bool OpenDevice(int index) = 0;
  virtual bool IsOpened() const = 0;
  virtual void Release() = 0;
  // Reads the next frame; with `loop` a file that has run out starts again from its beginning.
  // Afterwards FrameWidth and FrameHeight give its size: 0 when no frame came or its layout
  // is not one of 8-bit grey, blue-green-red or blue-green-red-alpha.
  virtual void Read(bool loop) = 0;
  virtual int FrameWidth() const = 0;
  virtual int FrameHeight() const = 0;
  // Copies the last frame as bytes blue, green, red, 255, rows top to bottom, into
  // FrameWidth x FrameHeight pixels.
  virtual void CopyFrame(uint8_t* bgra) = 0;
};

// The module's file and its one entry point, which makes a capture object; `optimized` lets
// the library use its optimised code paths.
inline constexpr const char* kCameraModuleFile = "libplume_camera.so";
inline constexpr const char* kCameraModuleEntry = "PlumeCreateCameraCapture";
using CreateCameraCaptureFunction = CameraCapture* (*)(int optimized);
