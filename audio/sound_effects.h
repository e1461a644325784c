#pragma once
// Reverb and 3D output of the main sound service, on the platform's OpenAL effects and source
// model (platform/openal_effects.h, platform/openal_voice.h). The service owns one of these and
// hands it the voice record of the sound concerned; its device is current whenever these are
// called.
//
// Reverb: each sound gets its own EAX reverb effect on its first Play (standard reverb where the
// EAX kind is missing); turning reverb on puts that effect into an auxiliary slot of the sound's
// own and sends the sound there, fully wet: the dry path is muted while reverb is on.
//
// 3D: the listener sits at the origin facing +z with +y up and +x to the right (the engine's
// left-handed frame; OpenAL's right-handed one is reached by negating z). A sound in 3D is
// panned by OpenAL from its position, attenuated by OpenAL's clamped linear distance model (the
// engine's linear volume curve over the distance scaler) and by a source cone turned towards the
// back, which reproduces the listener's cone. The Doppler ratio and the direct low-pass are
// computed here: the ratio becomes the source's pitch (so a later speed change replaces it) and
// the low-pass becomes the high-frequency gain of the sound's EFX direct filter.
#include <cstdint>
#include <string>

#include "audio/reverb_parameters.h"
#include "audio/sound_voice.h"
#include "common/math.h"
#include "platform/openal_device.h"

// What Set3DPosition derives from a position before handing it to OpenAL.
struct Sound3DResult {
  double dopplerRatio = 1.0;       // frequency ratio, within the voice's limits
  double lowPassCoefficient = 1.0; // 0 (closed) .. 1 (open)
  double coneVolume = 1.0;         // the listener cone's volume factor
  double distanceVolume = 1.0;     // the volume curve at this distance
};

class SoundEffects {
 public:
  // The listener, emitter and curve values of the 3D output.
  static constexpr double kSpeedOfSound = 343.5;
  static constexpr double kDopplerScaler = 1.0;
  static constexpr double kConeInnerAngle = 5.0 * 3.14159265358979323846 / 6.0;
  static constexpr double kConeOuterAngle = 11.0 * 3.14159265358979323846 / 6.0;
  static constexpr double kConeInnerVolume = 1.0;
  static constexpr double kConeOuterVolume = 0.75;
  static constexpr double kConeInnerLowPass = 0.0;   // subtracted from the coefficient
  static constexpr double kConeOuterLowPass = 0.25;
  static constexpr double kInnerRadius = 2.0;
  static constexpr double kMinFrequencyRatio = 1.0 / 1024.0;
  static constexpr double kMaxFrequencyRatio = 2.0;
  // Frequency at which EFX's low-pass filter applies its high-frequency gain.
  static constexpr double kLowPassReferenceHz = 5000.0;

  SoundEffects() = default;
  SoundEffects(const SoundEffects&) = delete;
  SoundEffects& operator=(const SoundEffects&) = delete;

  // Called once by the service's Init after its device is current. Decides whether 3D output
  // is available (logging as the service's start-up does) and never fails the start-up.
  void Init(platform::al::Device& device);
  bool Is3DAvailable() const { return m_3dAvailable; }

  // Called on a sound's first Play: makes the sound's reverb effect. False fails the Play.
  bool PrepareVoice(SoundVoice& voice);

  // The operations behind the service's reverb and 3D slots. The service has already refused
  // id 0; `voice.source` is the OpenAL source and `voice.outputFilter` tells whether the sound
  // may use the output low-pass. They update the voice's reverbEnabled / enabled3D flags.
  bool SetReverb(SoundVoice& voice, bool on);
  bool SetReverbParameters(SoundVoice& voice, const ReverbParameters& parameters);
  bool Set3DPosition(SoundVoice& voice, const Vec3& position, const Vec3& velocity,
                     double distanceScaler);
  bool Set3D(SoundVoice& voice, bool on);

  // The calculation behind Set3DPosition, for a listener at rest at the origin.
  static Sound3DResult Calculate3D(const Vec3& position, const Vec3& velocity,
                                   double distanceScaler);
  // The EFX direct filter's high-frequency gain that stands for the low-pass of a coefficient
  // at a given mix rate.
  static double LowPassGainHF(double coefficient, double mixRate);

 private:
  // The direct path's filter: broadband gain 0 while reverb is on (fully wet), otherwise 1;
  // high-frequency gain from the 3D low-pass.
  void ApplyDirectFilter(SoundVoice& voice, double gainHF);
  double CurrentGainHF(const SoundVoice& voice) const;
  void WriteReverb(uint32_t effect, const ReverbParameters& parameters);

  bool m_3dAvailable = false;
  bool m_eaxReverb = false;
  double m_mixRate = 44100.0;
};
