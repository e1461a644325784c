#include "audio/sound_effects.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/log.h"
#include "platform/text.h"

// Older headers lack the names of these extensions' values; the library has them.
#ifndef AL_SOURCE_SPATIALIZE_SOFT
#define AL_SOURCE_SPATIALIZE_SOFT 0x1214
#endif
#ifndef AL_AUTO_SOFT
#define AL_AUTO_SOFT 0x0002
#endif
#ifndef AL_SOURCE_RADIUS
#define AL_SOURCE_RADIUS 0x1031
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamps into [lo, hi]; a value that is not a number takes the lower bound.
float Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) return static_cast<float>(lo);
  return static_cast<float>(v > hi ? hi : v);
}

// Millibels to a linear gain.
double FromMillibels(int32_t mB) { return std::pow(10.0, mB / 2000.0); }

// The file name of the shared library that holds OpenAL, as loaded.
std::wstring OpenAlLibraryName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&alcOpenDevice), &info) == 0 || !info.dli_fname) {
    return L"libopenal.so";
  }
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path = path.substr(slash + 1);
  return platform::FromUtf8(path);
}

void ClearAlError() {
  while (alGetError() != AL_NO_ERROR) {
  }
}

}  // namespace

void SoundEffects::Init(ALCdevice* device, ALCcontext* context) {
  m_device = device;
  m_context = context;
  m_3dAvailable = false;
  ALCint rate = 0;
  alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
  if (rate > 0) m_mixRate = rate;
  const bool efx = alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
  m_eaxReverb = efx && alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;

  // The 3D output rests on OpenAL features that an implementation may lack; the library is
  // linked, so it is always "loaded".
  Log::Info(OpenAlLibraryName() + L" をロードしました。");
  const bool spatialize = alIsExtensionPresent("AL_SOFT_source_spatialize") == AL_TRUE;
  const bool distanceModel = alIsExtensionPresent("AL_EXT_source_distance_model") == AL_TRUE;
  if (efx && spatialize && distanceModel) {
    // Sounds outside 3D keep rolloff 0, so a distance model of their own changes nothing there.
    alEnable(AL_SOURCE_DISTANCE_MODEL);
    m_3dAvailable = true;
    Log::Info(L"3D サウンドを利用できます。");
  } else {
    Log::Info(L"3D サウンドは利用できません。");
  }
}

// --- reverb ---

void SoundEffects::WriteReverb(uint32_t effect, const ReverbParameters& p) {
  // The I3DL2 values map one to one onto the EFX reverb: levels in millibels become linear
  // gains, percentages become fractions, times and ratios stay. Values outside EFX's ranges
  // take the nearest allowed one.
  if (m_eaxReverb) {
    alEffectf(effect, AL_EAXREVERB_DENSITY,
              Clamp(p.Density / 100.0, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY));
    alEffectf(effect, AL_EAXREVERB_DIFFUSION,
              Clamp(p.Diffusion / 100.0, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION));
    alEffectf(effect, AL_EAXREVERB_GAIN,
              Clamp(FromMillibels(p.Room), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN));
    alEffectf(effect, AL_EAXREVERB_GAINHF,
              Clamp(FromMillibels(p.RoomHF), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF));
    alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR,
              Clamp(p.RoomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
                    AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR));
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME,
              Clamp(p.DecayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME));
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO,
              Clamp(p.DecayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO,
                    AL_EAXREVERB_MAX_DECAY_HFRATIO));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN,
              Clamp(FromMillibels(p.Reflections), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
                    AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY,
              Clamp(p.ReflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
                    AL_EAXREVERB_MAX_REFLECTIONS_DELAY));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN,
              Clamp(FromMillibels(p.Reverb), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
                    AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY,
              Clamp(p.ReverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
                    AL_EAXREVERB_MAX_LATE_REVERB_DELAY));
    alEffectf(effect, AL_EAXREVERB_HFREFERENCE,
              Clamp(p.HFReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE));
  } else {
    // The standard reverb has no reference frequency of its own (it is fixed at 5 kHz).
    alEffectf(effect, AL_REVERB_DENSITY,
              Clamp(p.Density / 100.0, AL_REVERB_MIN_DENSITY, AL_REVERB_MAX_DENSITY));
    alEffectf(effect, AL_REVERB_DIFFUSION,
              Clamp(p.Diffusion / 100.0, AL_REVERB_MIN_DIFFUSION, AL_REVERB_MAX_DIFFUSION));
    alEffectf(effect, AL_REVERB_GAIN,
              Clamp(FromMillibels(p.Room), AL_REVERB_MIN_GAIN, AL_REVERB_MAX_GAIN));
    alEffectf(effect, AL_REVERB_GAINHF,
              Clamp(FromMillibels(p.RoomHF), AL_REVERB_MIN_GAINHF, AL_REVERB_MAX_GAINHF));
    alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR,
              Clamp(p.RoomRolloffFactor, AL_REVERB_MIN_ROOM_ROLLOFF_FACTOR,
                    AL_REVERB_MAX_ROOM_ROLLOFF_FACTOR));
    alEffectf(effect, AL_REVERB_DECAY_TIME,
              Clamp(p.DecayTime, AL_REVERB_MIN_DECAY_TIME, AL_REVERB_MAX_DECAY_TIME));
    alEffectf(effect, AL_REVERB_DECAY_HFRATIO,
              Clamp(p.DecayHFRatio, AL_REVERB_MIN_DECAY_HFRATIO, AL_REVERB_MAX_DECAY_HFRATIO));
    alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN,
              Clamp(FromMillibels(p.Reflections), AL_REVERB_MIN_REFLECTIONS_GAIN,
                    AL_REVERB_MAX_REFLECTIONS_GAIN));
    alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY,
              Clamp(p.ReflectionsDelay, AL_REVERB_MIN_REFLECTIONS_DELAY,
                    AL_REVERB_MAX_REFLECTIONS_DELAY));
    alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN,
              Clamp(FromMillibels(p.Reverb), AL_REVERB_MIN_LATE_REVERB_GAIN,
                    AL_REVERB_MAX_LATE_REVERB_GAIN));
    alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY,
              Clamp(p.ReverbDelay, AL_REVERB_MIN_LATE_REVERB_DELAY,
                    AL_REVERB_MAX_LATE_REVERB_DELAY));
  }
}

bool SoundEffects::PrepareVoice(SoundVoice& voice) {
  if (voice.reverbEffect != 0) return true;
  ClearAlError();
  ALuint effect = 0;
  alGenEffects(1, &effect);
  if (alGetError() != AL_NO_ERROR || effect == 0) return false;
  alEffecti(effect, AL_EFFECT_TYPE, m_eaxReverb ? AL_EFFECT_EAXREVERB : AL_EFFECT_REVERB);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteEffects(1, &effect);
    return false;
  }
  WriteReverb(effect, ReverbParameters{});
  voice.reverbEffect = effect;
  return true;
}

double SoundEffects::CurrentGainHF(const SoundVoice& voice) const {
  if (voice.directFilter == 0) return 1.0;
  ALfloat gainHF = 1.0f;
  alGetFilterf(voice.directFilter, AL_LOWPASS_GAINHF, &gainHF);
  return gainHF;
}

void SoundEffects::ApplyDirectFilter(SoundVoice& voice, double gainHF) {
  if (voice.directFilter == 0) {
    ALuint filter = 0;
    alGenFilters(1, &filter);
    if (filter == 0) return;
    alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    voice.directFilter = filter;
  }
  const bool wet = voice.reverbSlot != 0;
  alFilterf(voice.directFilter, AL_LOWPASS_GAIN, wet ? 0.0f : 1.0f);
  alFilterf(voice.directFilter, AL_LOWPASS_GAINHF, Clamp(gainHF, 0.0, 1.0));
  // The source takes a copy of the filter's settings when the filter is set.
  alSourcei(voice.source, AL_DIRECT_FILTER, static_cast<ALint>(voice.directFilter));
}

bool SoundEffects::SetReverb(SoundVoice& voice, bool on) {
  if (on && !voice.reverbEnabled && voice.reverbEffect != 0 && voice.reverbSlot == 0) {
    // Slots are few (a context has some dozens), so a sound holds one only while its reverb
    // is on; when none is left the flag is still stored, as with a failed effect chain.
    ClearAlError();
    ALuint slot = 0;
    alGenAuxiliaryEffectSlots(1, &slot);
    if (alGetError() == AL_NO_ERROR && slot != 0) {
      alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(voice.reverbEffect));
      alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0,
                 AL_FILTER_NULL);
      voice.reverbSlot = slot;
      ApplyDirectFilter(voice, CurrentGainHF(voice));
    }
  } else if (!on && voice.reverbEnabled && voice.reverbSlot != 0) {
    alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alDeleteAuxiliaryEffectSlots(1, &voice.reverbSlot);
    voice.reverbSlot = 0;
    ApplyDirectFilter(voice, CurrentGainHF(voice));
  }
  voice.reverbEnabled = on;
  return true;
}

bool SoundEffects::SetReverbParameters(SoundVoice& voice, const ReverbParameters& parameters) {
  if (!voice.reverbEnabled) return false;
  if (voice.reverbEffect != 0) {
    WriteReverb(voice.reverbEffect, parameters);
    // A slot keeps a copy of its effect; load the new settings into it.
    if (voice.reverbSlot != 0) {
      alAuxiliaryEffectSloti(voice.reverbSlot, AL_EFFECTSLOT_EFFECT,
                             static_cast<ALint>(voice.reverbEffect));
    }
  }
  return true;
}

// --- 3D ---

Sound3DResult SoundEffects::Calculate3D(const Vec3& position, const Vec3& velocity,
                                        double distanceScaler) {
  Sound3DResult r;
  const double scaler = distanceScaler >= FLT_MIN ? distanceScaler : FLT_MIN;
  const double distance =
      std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z);
  const double normalized = distance / scaler;

  // Volume curve (0, 1) → (1, 0); direct low-pass curve (0, 1) → (1, 0.75); both hold their
  // last value beyond 1.
  r.distanceVolume = normalized >= 1.0 ? 0.0 : 1.0 - normalized;
  const double lowPassCurve = normalized >= 1.0 ? 0.75 : 1.0 - 0.25 * normalized;

  // The listener's cone, by the angle between its front (+z) and the direction of the sound;
  // a sound at the listener's own place counts as straight ahead.
  double angle = 0.0;
  if (distance > 0.0) angle = std::acos(std::clamp(position.z / distance, -1.0, 1.0));
  const double innerHalf = kConeInnerAngle / 2.0, outerHalf = kConeOuterAngle / 2.0;
  double t = (angle - innerHalf) / (outerHalf - innerHalf);
  t = std::clamp(t, 0.0, 1.0);
  r.coneVolume = kConeInnerVolume + (kConeOuterVolume - kConeInnerVolume) * t;
  const double coneLowPass = kConeInnerLowPass + (kConeOuterLowPass - kConeInnerLowPass) * t;
  r.lowPassCoefficient = std::clamp(lowPassCurve - coneLowPass, 0.0, 1.0);

  // Doppler with the listener at rest: the emitter's speed towards the listener shortens the
  // waves by (c − v) / c. At or above the speed of sound the ratio takes its upper limit.
  double ratio = 1.0;
  if (distance > 0.0) {
    const double towards = -(velocity.x * position.x + velocity.y * position.y +
                             velocity.z * position.z) / distance;
    const double denominator = kSpeedOfSound - kDopplerScaler * towards;
    ratio = denominator > 0.0 ? kSpeedOfSound / denominator : kMaxFrequencyRatio;
  }
  if (!(ratio >= kMinFrequencyRatio)) ratio = kMinFrequencyRatio;
  r.dopplerRatio = std::min(ratio, kMaxFrequencyRatio);
  return r;
}

double SoundEffects::LowPassGainHF(double coefficient, double mixRate) {
  // The low-pass has the response of a second-order low-pass with 1/Q = 1 whose cutoff f
  // satisfies 2·sin(π·f / rate) = 2·sin(coefficient·π / 6), i.e. f = coefficient·rate / 6.
  // EFX's filter instead takes its gain at a fixed reference frequency: that gain is the
  // response at the reference, capped at 1. A coefficient of 1 is an open filter.
  if (!(coefficient < 1.0)) return 1.0;
  if (!(coefficient > 0.0)) return 0.0;
  const double cutoff = coefficient * mixRate / 6.0;
  const double r = kLowPassReferenceHz / cutoff;
  const double oneOverQ = 1.0;
  const double magnitude = 1.0 / std::sqrt((1.0 - r * r) * (1.0 - r * r) + (r * oneOverQ) * (r * oneOverQ));
  return std::min(1.0, magnitude);
}

bool SoundEffects::Set3DPosition(SoundVoice& voice, const Vec3& position, const Vec3& velocity,
                                 double distanceScaler) {
  if (!m_3dAvailable || voice.source == 0) return false;
  const Sound3DResult r = Calculate3D(position, velocity, distanceScaler);
  const double scaler = distanceScaler >= FLT_MIN ? distanceScaler : FLT_MIN;
  const ALuint s = voice.source;

  // Both channels of the sound sit at the emitter: OpenAL mixes them down and pans them there.
  alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
  alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
  alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(s, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y),
             static_cast<float>(-position.z));
  // The Doppler ratio is applied as the pitch below; OpenAL must not add its own.
  alSource3f(s, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  alSourcef(s, AL_SOURCE_RADIUS, static_cast<float>(kInnerRadius));

  // Linear volume curve over the distance scaler.
  alSourcei(s, AL_DISTANCE_MODEL, AL_LINEAR_DISTANCE_CLAMPED);
  alSourcef(s, AL_REFERENCE_DISTANCE, 0.0f);
  alSourcef(s, AL_MAX_DISTANCE, static_cast<float>(scaler));
  alSourcef(s, AL_ROLLOFF_FACTOR, 1.0f);

  // The listener's cone, seen from the source: a cone pointing backwards (−z in the engine's
  // frame, +z in OpenAL's) measures the same angle as the listener's cone pointing forwards.
  alSource3f(s, AL_DIRECTION, 0.0f, 0.0f, 1.0f);
  alSourcef(s, AL_CONE_INNER_ANGLE, static_cast<float>(kConeInnerAngle * 180.0 / kPi));
  alSourcef(s, AL_CONE_OUTER_ANGLE, static_cast<float>(kConeOuterAngle * 180.0 / kPi));
  alSourcef(s, AL_CONE_OUTER_GAIN, static_cast<float>(kConeOuterVolume));
  alSourcef(s, AL_CONE_OUTER_GAINHF, 1.0f);  // the cone's low-pass is in the direct filter

  alSourcef(s, AL_PITCH, static_cast<float>(r.dopplerRatio));
  // Only sounds made from files may filter their output.
  ApplyDirectFilter(voice, voice.outputFilter ? LowPassGainHF(r.lowPassCoefficient, m_mixRate)
                                              : 1.0);
  voice.enabled3D = true;
  return true;
}

bool SoundEffects::Set3D(SoundVoice& voice, bool on) {
  if (!m_3dAvailable) return false;
  if (on) {
    voice.enabled3D = true;
    return true;
  }
  if (voice.enabled3D && voice.source != 0) {
    const ALuint s = voice.source;
    alSourcef(s, AL_PITCH, 1.0f);
    // Left to the first output and right to the second, unattenuated.
    alSourcei(s, AL_SOURCE_SPATIALIZE_SOFT, AL_AUTO_SOFT);
    alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(s, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(s, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
    alSourcef(s, AL_SOURCE_RADIUS, 0.0f);
    alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(s, AL_CONE_INNER_ANGLE, 360.0f);
    alSourcef(s, AL_CONE_OUTER_ANGLE, 360.0f);
    alSourcef(s, AL_CONE_OUTER_GAIN, 1.0f);
    ApplyDirectFilter(voice, 1.0);
  }
  voice.enabled3D = false;
  return true;
}
