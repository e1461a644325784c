#pragma once
#include "graphics/graphics_services.h"

class ITexture {
 public:
  virtual ~ITexture() = default;
  virtual bool Init(gpu::Device* device, bool canAutoGenMipmap) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device, bool canAutoGenMipmap) = 0;
};
