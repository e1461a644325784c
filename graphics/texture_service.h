#pragma once
#include "graphics/texture.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CTextureD3D9 : public ITexture {
 public:
  bool Init(gpu::Device*, bool) override { return true; }
  void OnLostDevice() override {}
  bool OnResetDevice(gpu::Device*, bool) override { return true; }
};
