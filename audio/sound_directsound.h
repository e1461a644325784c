#pragma once
#include "audio/sound.h"

// UNFINISHED: the fallback playback service is not built yet; its start-up fails.
class CSoundDirectSound : public ISound {
 public:
  bool Init(platform::Window*) override { return false; }
};
