#pragma once
// The OpenAL Soft device behind the main sound service, with its one context. Two kinds: the
// system's output device (real time; OpenAL Soft's null backend where there is no sound card)
// and a loopback device, where nothing moves until the caller renders frames and takes the
// mix. The voice and effect calls (openal_voice.h, openal_effects.h) act on the context that
// is current on the calling thread: MakeCurrent first.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::al {

class Device {
 public:
  // The default output device; null when it cannot be opened or given a context.
  static std::unique_ptr<Device> OpenOutput();
  // A loopback device mixing 32-bit float stereo at `rate` without limiter or HRTF, so that the
  // output is the sum of the sources and nothing else; null when the library cannot do that.
  static std::unique_ptr<Device> OpenLoopback(uint32_t rate);

  // Makes no context current, destroys the context and closes the device.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Makes this device's context current on the calling thread unless it already is.
  void MakeCurrent();

  // The rate the device mixes at; 0 when it does not say.
  uint32_t MixRate() const;

  // Loopback only: advances time by `frames` and writes their interleaved stereo mix.
  void Render(float* stereo, uint32_t frames);

  // The file name of the library that holds OpenAL, as loaded (for the start-up log).
  static std::wstring LibraryName();

  // Effects: EFX is present; its EAX-style reverb is offered besides the standard one.
  bool HasEffects() const;
  bool HasEaxReverb() const;
  // Everything 3D output needs: effects, per-source spatialisation of stereo sounds and
  // per-source distance models. When present, per-source distance models are switched on
  // (sounds outside 3D keep a rolloff of 0, so that changes nothing for them).
  bool Enable3D();

 private:
  struct State;
  explicit Device(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace platform::al
