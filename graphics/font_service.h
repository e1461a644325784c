#pragma once
#include "graphics/font.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CFont : public IFont_ {
 public:
  bool Init() override { return true; }

};
