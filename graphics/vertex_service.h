#pragma once
#include "graphics/vertex.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CVertex : public IVertex {
 public:
  bool Init(gpu::Device*) override { return true; }
  void OnLostDevice() override {}
  bool OnResetDevice(gpu::Device*) override { return true; }
};
