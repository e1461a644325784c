/*
 * Wraps the EFX objects that shape a source's sound: reverb effects, the auxiliary slots that run
 * them, and low-pass filters. Settings travel by copy: SetReverb changes an effect object, and a
 * slot hears the change only after ReloadSlot; SetLowPass changes a filter object, and a source
 * hears it only after SetDirectFilter. A typical reverb path is CreateReverb, SetReverb,
 * CreateSlot, then SendToSlot for each source. The calls act on the current context, and the
 * delete functions ignore id 0.
 */
#include "platform/openal_effects.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>

namespace platform::al {

namespace {

// Clamps into [lo, hi]; a value that is not a number takes the lower bound.
float Clamp(double v, double lo, double hi) {
  // Written as a negated >= because a comparison with NaN is false, which sends NaN to this
  // branch. With bounds 0 and 1, NaN and -0.5 give 0, while 1.7 gives 1.
  if (!(v >= lo)) return static_cast<float>(lo);
  return static_cast<float>(v > hi ? hi : v);
}

// OpenAL keeps an error until it is read, so a leftover from an earlier call would look like a
// failure of the next one. Needs a current context, since the loop ends only on AL_NO_ERROR.
void ClearErrors() {
  while (alGetError() != AL_NO_ERROR) {
  }
}

}  // namespace

uint32_t CreateReverb(bool eaxStyle) {
  ClearErrors();
  ALuint effect = 0;
  alGenEffects(1, &effect);
  if (alGetError() != AL_NO_ERROR || effect == 0) return 0;
  alEffecti(effect, AL_EFFECT_TYPE, eaxStyle ? AL_EFFECT_EAXREVERB : AL_EFFECT_REVERB);
  // The type is refused where the library lacks this reverb; the new effect is then deleted so
  // that its name does not leak.
  if (alGetError() != AL_NO_ERROR) {
    alDeleteEffects(1, &effect);
    return 0;
  }
  return effect;
}

// `eaxStyle` must match the value given to CreateReverb, because the two effect types have
// separate property names and limits. Each value is clamped first: OpenAL rejects an out-of-range
// value and would keep the old setting. EAX properties not set here, such as the low-frequency
// ones, stay at their defaults.
void SetReverb(uint32_t effect, bool eaxStyle, const ReverbProperties& p) {
  if (eaxStyle) {
    alEffectf(effect, AL_EAXREVERB_DENSITY,
              Clamp(p.density, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY));
    alEffectf(effect, AL_EAXREVERB_DIFFUSION,
              Clamp(p.diffusion, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION));
    alEffectf(effect, AL_EAXREVERB_GAIN,
              Clamp(p.gain, AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN));
    alEffectf(effect, AL_EAXREVERB_GAINHF,
              Clamp(p.gainHF, AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF));
    alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR,
              Clamp(p.roomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
                    AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR));
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME,
              Clamp(p.decayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME));
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO,
              Clamp(p.decayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO,
                    AL_EAXREVERB_MAX_DECAY_HFRATIO));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN,
              Clamp(p.reflectionsGain, AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
                    AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY,
              Clamp(p.reflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
                    AL_EAXREVERB_MAX_REFLECTIONS_DELAY));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN,
              Clamp(p.lateReverbGain, AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
                    AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY,
              Clamp(p.lateReverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
                    AL_EAXREVERB_MAX_LATE_REVERB_DELAY));
    alEffectf(effect, AL_EAXREVERB_HFREFERENCE,
              Clamp(p.hfReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE));
  } else {
    // The same properties under the standard reverb's names; hfReference has no counterpart here
    // and is ignored.
    alEffectf(effect, AL_REVERB_DENSITY,
              Clamp(p.density, AL_REVERB_MIN_DENSITY, AL_REVERB_MAX_DENSITY));
    alEffectf(effect, AL_REVERB_DIFFUSION,
              Clamp(p.diffusion, AL_REVERB_MIN_DIFFUSION, AL_REVERB_MAX_DIFFUSION));
    alEffectf(effect, AL_REVERB_GAIN, Clamp(p.gain, AL_REVERB_MIN_GAIN, AL_REVERB_MAX_GAIN));
    alEffectf(effect, AL_REVERB_GAINHF,
              Clamp(p.gainHF, AL_REVERB_MIN_GAINHF, AL_REVERB_MAX_GAINHF));
    alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR,
              Clamp(p.roomRolloffFactor, AL_REVERB_MIN_ROOM_ROLLOFF_FACTOR,
                    AL_REVERB_MAX_ROOM_ROLLOFF_FACTOR));
    alEffectf(effect, AL_REVERB_DECAY_TIME,
              Clamp(p.decayTime, AL_REVERB_MIN_DECAY_TIME, AL_REVERB_MAX_DECAY_TIME));
    alEffectf(effect, AL_REVERB_DECAY_HFRATIO,
              Clamp(p.decayHFRatio, AL_REVERB_MIN_DECAY_HFRATIO, AL_REVERB_MAX_DECAY_HFRATIO));
    alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN,
              Clamp(p.reflectionsGain, AL_REVERB_MIN_REFLECTIONS_GAIN,
                    AL_REVERB_MAX_REFLECTIONS_GAIN));
    alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY,
              Clamp(p.reflectionsDelay, AL_REVERB_MIN_REFLECTIONS_DELAY,
                    AL_REVERB_MAX_REFLECTIONS_DELAY));
    alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN,
              Clamp(p.lateReverbGain, AL_REVERB_MIN_LATE_REVERB_GAIN,
                    AL_REVERB_MAX_LATE_REVERB_GAIN));
    alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY,
              Clamp(p.lateReverbDelay, AL_REVERB_MIN_LATE_REVERB_DELAY,
                    AL_REVERB_MAX_LATE_REVERB_DELAY));
  }
}

void DeleteEffect(uint32_t effect) {
  if (effect) alDeleteEffects(1, &effect);
}

uint32_t CreateSlot(uint32_t effect) {
  ClearErrors();
  ALuint slot = 0;
  alGenAuxiliaryEffectSlots(1, &slot);
  // Slots are a limited resource, so running out is an expected result that callers see as 0.
  if (alGetError() != AL_NO_ERROR || slot == 0) return 0;
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
  return slot;
}

void ReloadSlot(uint32_t slot, uint32_t effect) {
  // Attaching the same effect again is what copies its present settings into the slot.
  alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
}

void DeleteSlot(uint32_t slot) {
  if (slot) alDeleteAuxiliaryEffectSlots(1, &slot);
}

void SendToSlot(uint32_t source, uint32_t slot) {
  // The three values are the slot, the source's send number and the filter on that send. Only send
  // 0 is used, unfiltered, so a new slot replaces the previous one.
  alSource3i(source, AL_AUXILIARY_SEND_FILTER, slot ? static_cast<ALint>(slot) : AL_EFFECTSLOT_NULL,
             0, AL_FILTER_NULL);
}

uint32_t CreateLowPass() {
  ALuint filter = 0;
  alGenFilters(1, &filter);
  if (filter == 0) return 0;
  // The type comes first: a new filter is a null filter, which has no low-pass gains to set.
  alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
  return filter;
}

void SetLowPass(uint32_t filter, float gain, float gainHF) {
  // `gain` scales the whole signal and `gainHF` the high frequencies on top of it. Sources already
  // using the filter keep their old copy.
  alFilterf(filter, AL_LOWPASS_GAIN, gain);
  alFilterf(filter, AL_LOWPASS_GAINHF, gainHF);
}

float GetLowPassGainHF(uint32_t filter) {
  // Starts at 1, meaning no high-frequency loss, which is the result if the query writes nothing.
  ALfloat gainHF = 1.0f;
  alGetFilterf(filter, AL_LOWPASS_GAINHF, &gainHF);
  return gainHF;
}

void SetDirectFilter(uint32_t source, uint32_t filter) {
  // Filter 0 equals AL_FILTER_NULL and takes the filter off the direct path.
  alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(filter));
}

void DeleteFilter(uint32_t filter) {
  if (filter) alDeleteFilters(1, &filter);
}

}  // namespace platform::al
