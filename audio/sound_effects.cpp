#include "audio/sound_effects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/log.h"
#include "platform/openal_effects.h"
#include "platform/openal_voice.h"

namespace al = platform::al;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Millibels to a linear gain.
double FromMillibels(int32_t mB) { return std::pow(10.0, mB / 2000.0); }

}  // namespace

void SoundEffects::Init(al::Device& device) {
  m_3dAvailable = false;
  if (const uint32_t rate = device.MixRate()) m_mixRate = rate;
  m_eaxReverb = device.HasEaxReverb();

  // The 3D output rests on OpenAL features that an implementation may lack; the library is
  // linked, so it is always "loaded".
  Log::Info(al::Device::LibraryName() + L" をロードしました。");
  if (device.Enable3D()) {
    m_3dAvailable = true;
    Log::Info(L"3D サウンドを利用できます。");
  } else {
    Log::Info(L"3D サウンドは利用できません。");
  }
}

// --- reverb ---

void SoundEffects::WriteReverb(uint32_t effect, const ReverbParameters& p) {
  // The I3DL2 values map one to one onto the EFX reverb: levels in millibels become linear
  // gains, percentages become fractions, times and ratios stay. The device takes the nearest
  // allowed value for anything outside its ranges.
  al::ReverbProperties r;
  r.density = p.Density / 100.0;
  r.diffusion = p.Diffusion / 100.0;
  r.gain = FromMillibels(p.Room);
  r.gainHF = FromMillibels(p.RoomHF);
  r.roomRolloffFactor = p.RoomRolloffFactor;
  r.decayTime = p.DecayTime;
  r.decayHFRatio = p.DecayHFRatio;
  r.reflectionsGain = FromMillibels(p.Reflections);
  r.reflectionsDelay = p.ReflectionsDelay;
  r.lateReverbGain = FromMillibels(p.Reverb);
  r.lateReverbDelay = p.ReverbDelay;
  r.hfReference = p.HFReference;
  al::SetReverb(effect, m_eaxReverb, r);
}

bool SoundEffects::PrepareVoice(SoundVoice& voice) {
  if (voice.reverbEffect != 0) return true;
  const uint32_t effect = al::CreateReverb(m_eaxReverb);
  if (effect == 0) return false;
  WriteReverb(effect, ReverbParameters{});
  voice.reverbEffect = effect;
  return true;
}

double SoundEffects::CurrentGainHF(const SoundVoice& voice) const {
  if (voice.directFilter == 0) return 1.0;
  return al::GetLowPassGainHF(voice.directFilter);
}

void SoundEffects::ApplyDirectFilter(SoundVoice& voice, double gainHF) {
  if (voice.directFilter == 0) {
    voice.directFilter = al::CreateLowPass();
    if (voice.directFilter == 0) return;
  }
  const bool wet = voice.reverbSlot != 0;
  // A gain that is not a number closes the filter.
  const float hf = gainHF >= 0.0 ? static_cast<float>(std::min(gainHF, 1.0)) : 0.0f;
  al::SetLowPass(voice.directFilter, wet ? 0.0f : 1.0f, hf);
  // The source takes a copy of the filter's settings when the filter is set.
  al::SetDirectFilter(voice.source, voice.directFilter);
}

bool SoundEffects::SetReverb(SoundVoice& voice, bool on) {
  if (on && !voice.reverbEnabled && voice.reverbEffect != 0 && voice.reverbSlot == 0) {
    // Slots are few (a context has some dozens), so a sound holds one only while its reverb
    // is on; when none is left the flag is still stored, as with a failed effect chain.
    const uint32_t slot = al::CreateSlot(voice.reverbEffect);
    if (slot != 0) {
      al::SendToSlot(voice.source, slot);
      voice.reverbSlot = slot;
      ApplyDirectFilter(voice, CurrentGainHF(voice));
    }
  } else if (!on && voice.reverbEnabled && voice.reverbSlot != 0) {
    al::SendToSlot(voice.source, 0);
    al::DeleteSlot(voice.reverbSlot);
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
    if (voice.reverbSlot != 0) al::ReloadSlot(voice.reverbSlot, voice.reverbEffect);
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
  // Both channels of the sound sit at the emitter and are mixed down and panned there. The
  // Doppler ratio becomes the pitch; the volume curve is linear over the distance scaler.
  // The listener's cone, seen from the source: a cone pointing backwards (−z) measures the
  // same angle as the listener's cone pointing forwards. The cone's low-pass is in the direct
  // filter.
  al::Placement3D placement;
  placement.position[0] = static_cast<float>(position.x);
  placement.position[1] = static_cast<float>(position.y);
  placement.position[2] = static_cast<float>(position.z);
  placement.direction[2] = -1.0f;
  placement.radius = static_cast<float>(kInnerRadius);
  placement.maxDistance = static_cast<float>(scaler);
  placement.coneInnerDegrees = static_cast<float>(kConeInnerAngle * 180.0 / kPi);
  placement.coneOuterDegrees = static_cast<float>(kConeOuterAngle * 180.0 / kPi);
  placement.coneOuterGain = static_cast<float>(kConeOuterVolume);
  placement.pitch = static_cast<float>(r.dopplerRatio);
  al::PlaceIn3D(voice.source, placement);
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
    // Left to the first output and right to the second, unattenuated.
    al::PlaceIn2D(voice.source);
    ApplyDirectFilter(voice, 1.0);
  }
  voice.enabled3D = false;
  return true;
}
