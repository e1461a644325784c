#pragma once
#include "graphics/shader.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CShaderD3D9 : public IShader {
 public:
  bool Init(gpu::Device*, bool) override { return true; }
  void OnLostDevice() override {}
  bool OnResetDevice(gpu::Device*, bool) override { return true; }
};
