#pragma once
#include "graphics/graphics_services.h"

class ISprite {
 public:
  virtual ~ISprite() = default;
  virtual bool Init(gpu::Device* device) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device) = 0;
};
