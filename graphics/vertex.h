#pragma once
#include "graphics/graphics_services.h"

class IVertex {
 public:
  virtual ~IVertex() = default;
  virtual bool Init(gpu::Device* device) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device) = 0;
};
