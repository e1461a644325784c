#pragma once
#include "audio/recorder.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CRecorder : public IRecorder {
 public:
  bool Init() override { return true; }

};
