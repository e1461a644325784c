#pragma once
// Effects of the main sound service on the current OpenAL context (EFX): reverb effects, the
// auxiliary slots that run them, and low-pass filters on a source's direct path. Which sound
// gets what, and how the engine's reverb values become these properties, is decided in
// audio/. Ids are OpenAL names, 0 meaning none.
#include <cstdint>

namespace platform::al {

// Reverb properties in EFX units: linear gains, fractions, seconds and hertz. Values outside
// what the device's reverb accepts take the nearest allowed value.
struct ReverbProperties {
  double density = 0, diffusion = 0;
  double gain = 0, gainHF = 0;
  double roomRolloffFactor = 0;
  double decayTime = 0, decayHFRatio = 0;
  double reflectionsGain = 0, reflectionsDelay = 0;
  double lateReverbGain = 0, lateReverbDelay = 0;
  double hfReference = 0;  // the EAX-style reverb only; the standard one is fixed at 5 kHz
};

// A reverb effect, EAX-style or standard; 0 on failure.
uint32_t CreateReverb(bool eaxStyle);
void SetReverb(uint32_t effect, bool eaxStyle, const ReverbProperties& properties);
void DeleteEffect(uint32_t effect);

// An auxiliary slot running `effect`; 0 when none is left.
uint32_t CreateSlot(uint32_t effect);
// Reloads the slot from its effect (a slot keeps a copy of the effect's settings).
void ReloadSlot(uint32_t slot, uint32_t effect);
void DeleteSlot(uint32_t slot);
// Sends the source to `slot` (0: no send).
void SendToSlot(uint32_t source, uint32_t slot);

// A low-pass filter; 0 on failure.
uint32_t CreateLowPass();
void SetLowPass(uint32_t filter, float gain, float gainHF);
float GetLowPassGainHF(uint32_t filter);
// Puts the filter on the source's direct path (the source takes a copy of its settings).
void SetDirectFilter(uint32_t source, uint32_t filter);
void DeleteFilter(uint32_t filter);

}  // namespace platform::al
