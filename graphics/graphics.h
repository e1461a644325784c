#pragma once
// The graphics device service.
#include <cstdint>

#include "common/math.h"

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
  virtual void SetBackground(uint32_t color) = 0;
  virtual void ResizeBuffer(int width, int height) = 0;
  virtual const Mat4* GetViewProjectionMatrix() const = 0;
  virtual const Mat4* GetBillboardMatrix() const = 0;
  virtual void SetCamera(const Camera& camera) = 0;
  virtual const Camera* GetCamera() const = 0;
  virtual void SetDepthState(bool writeEnable, bool testEnable) = 0;
  virtual void SetAlphaToCoverage(bool enable) = 0;
  virtual int GetVertexTextureFormat() const = 0;
};
