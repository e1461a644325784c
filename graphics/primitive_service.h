#pragma once
#include "graphics/primitive.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CPrimitive : public IPrimitive {
 public:
  bool Init(gpu::Device*) override { return true; }
  void OnLostDevice() override {}
  bool OnResetDevice(gpu::Device*) override { return true; }
};
