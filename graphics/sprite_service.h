#pragma once
#include "graphics/sprite.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CSpriteD3D9 : public ISprite {
 public:
  bool Init(gpu::Device*) override { return true; }
  void OnLostDevice() override {}
  bool OnResetDevice(gpu::Device*) override { return true; }
};
