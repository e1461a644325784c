#pragma once
// Reverb and 3D output of the main sound service, on OpenAL's EFX reverb, listener and source
// model. The service owns one of these and hands it the voice record of the sound concerned;
// its OpenAL context is current whenever these are called.
#include <AL/alc.h>

#include <cstdint>

#include "audio/reverb_parameters.h"
#include "audio/sound_voice.h"
#include "common/math.h"

class SoundEffects {
 public:
  SoundEffects() = default;
  SoundEffects(const SoundEffects&) = delete;
  SoundEffects& operator=(const SoundEffects&) = delete;

  // Called once by the service's Init after its context is current. Decides whether 3D output
  // is available (logging as the service's start-up does) and never fails the start-up.
  void Init(ALCdevice* device, ALCcontext* context);
  bool Is3DAvailable() const { return m_3dAvailable; }

  // Called on a sound's first Play: makes the per-sound effect objects. False fails the Play.
  bool PrepareVoice(SoundVoice& voice);

  // The operations behind the service's reverb and 3D slots. The service has already refused
  // id 0; `voice.source` is the OpenAL source and `voice.outputFilter` tells whether the sound
  // may use the output low-pass. They update the voice's reverbEnabled / enabled3D flags.
  bool SetReverb(SoundVoice& voice, bool on);
  bool SetReverbParameters(SoundVoice& voice, const ReverbParameters& parameters);
  bool Set3DPosition(SoundVoice& voice, const Vec3& position, const Vec3& velocity,
                     double distanceScaler);
  bool Set3D(SoundVoice& voice, bool on);

 private:
  ALCdevice* m_device = nullptr;
  ALCcontext* m_context = nullptr;
  bool m_3dAvailable = false;
};
