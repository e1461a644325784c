#include "audio/sound_effects.h"

// UNFINISHED: reverb and 3D output are not built yet; every operation returns false and 3D
// output reports itself unavailable. The service's flags stay false.

void SoundEffects::Init(ALCdevice* device, ALCcontext* context) {
  m_device = device;
  m_context = context;
  m_3dAvailable = false;
}

bool SoundEffects::PrepareVoice(SoundVoice&) { return true; }

bool SoundEffects::SetReverb(SoundVoice&, bool) { return false; }

bool SoundEffects::SetReverbParameters(SoundVoice&, const ReverbParameters&) { return false; }

bool SoundEffects::Set3DPosition(SoundVoice&, const Vec3&, const Vec3&, double) { return false; }

bool SoundEffects::Set3D(SoundVoice&, bool) { return false; }
