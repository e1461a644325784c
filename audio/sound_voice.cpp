/*
 * Tears down a sound's OpenAL objects along with its record.
 */
#include "audio/sound_voice.h"

#include "platform/openal_effects.h"
#include "platform/openal_voice.h"

SoundVoice::~SoundVoice() {
  // The source goes first, because OpenAL refuses to delete buffers or effect slots still attached
  // to one.
  platform::al::DeleteSource(source);
  platform::al::DeleteSlot(reverbSlot);
  platform::al::DeleteEffect(reverbEffect);
  platform::al::DeleteFilter(directFilter);
  platform::al::DeleteBuffer(fullBuffer);
  platform::al::DeleteBuffer(cutBuffer);
  platform::al::DeleteBuffer(loopBuffer);
}
