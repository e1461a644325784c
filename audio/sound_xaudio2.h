#pragma once
#include "audio/sound.h"

// UNFINISHED: the service's start-up succeeds and it offers nothing else yet.
class CSoundXAudio2 : public ISound {
 public:
  bool Init(platform::Window*) override { return true; }

};
