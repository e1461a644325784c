#pragma once
// The graphics device service: start-up of the device and the other graphics services, the
// frame (clear, begin, end, present), recovery from a lost device and from a new back-buffer
// size, and the 3D camera with the matrices derived from it.
#include <cstdint>
#include <vector>

#include "common/math.h"

struct Image;

// A part of the picture, in fractions of its width and height from its top left corner.
struct PictureArea {
  double left = 0, top = 0, right = 1, bottom = 1;
};

namespace platform {
class Window;
}

class IGraphics {
 public:
  virtual ~IGraphics() = default;
  virtual bool Init(platform::Window* window, int width, int height, int multiSampleCount,
                    bool needStencil, bool windowed) = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Reset() = 0;  // window thread, request code 7
  // The clear colour (0xAARRGGBB) the next BeginScene uses.
  virtual void SetBackground(uint32_t color) = 0;
  // A new back-buffer size (clamped to 1..4096), adopted by a reset at the next BeginScene.
  virtual void ResizeBuffer(int width, int height) = 0;
  virtual const Mat4* GetViewProjectionMatrix() const = 0;
  virtual const Mat4* GetBillboardMatrix() const = 0;
  virtual void SetCamera(const Camera& camera) = 0;
  virtual const Camera* GetCamera() const = 0;
  // Each switch reaches the device only when it changes.
  virtual void SetDepthState(bool writeEnable, bool testEnable) = 0;
  // Off: draws write only depth (a depth pass ahead of expensive shading).
  virtual void SetColorWrite(bool enable) = 0;
  // On: triangles seen from behind (counter-clockwise on screen) are not drawn.
  virtual void SetCullBackFaces(bool enable) = 0;
  virtual void SetAlphaToCoverage(bool enable) = 0;
  // The draws between BeginLayer and EndLayer go to a transparent layer of 1/divisor the back
  // buffer's width and height, laid over the frame at EndLayer: for soft things drawn without
  // depth (clouds), whose pixels cost more than their detail is worth. A device without
  // layers draws them straight to the frame. With a region (areas that do not overlap) the
  // layer is laid only inside it: what was drawn in the layer elsewhere, its filtered edges
  // included, is dropped. Null: all over the frame.
  virtual void BeginLayer(int divisor) { (void)divisor; }
  virtual void EndLayer(const std::vector<PictureArea>* region) { (void)region; }
  // 2 when vertex shaders sample float (R32F) textures, else 0.
  virtual int GetVertexTextureFormat() const = 0;
  // The back buffer as an image (rows top to bottom), for screenshots and captures; false
  // when there is none to read.
  virtual bool CaptureBackBuffer(Image* image) {
    (void)image;
    return false;
  }
};

// Engine API on the graphics service.
namespace Graphics {
// A world point in window pixels (x right, y down); z is h.z^2 / (h.w * far), a depth that
// grows with distance.
Vec3 ToScreen(const Vec3& point);
}  // namespace Graphics
