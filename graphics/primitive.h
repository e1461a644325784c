#pragma once
#include "graphics/graphics_services.h"

class IPrimitive {
 public:
  virtual ~IPrimitive() = default;
  virtual bool Init(gpu::Device* device) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device) = 0;
};
