#include "audio/sound_voice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

SoundVoice::~SoundVoice() {
  if (source) {
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alDeleteSources(1, &source);
  }
  if (reverbSlot) alDeleteAuxiliaryEffectSlots(1, &reverbSlot);
  if (reverbEffect) alDeleteEffects(1, &reverbEffect);
  if (directFilter) alDeleteFilters(1, &directFilter);
  if (fullBuffer) alDeleteBuffers(1, &fullBuffer);
  if (cutBuffer) alDeleteBuffers(1, &cutBuffer);
  if (loopBuffer) alDeleteBuffers(1, &loopBuffer);
}
