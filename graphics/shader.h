#pragma once
#include "graphics/graphics_services.h"

class IShader {
 public:
  virtual ~IShader() = default;
  virtual bool Init(gpu::Device* device, bool shaderModel3) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device, bool shaderModel3) = 0;
};
