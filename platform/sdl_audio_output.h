#pragma once
// The default sound output, fed by a SoundMixer from SDL's audio thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdl_audio_mixer.h"

namespace platform {

// Starts SDL's audio subsystem for as long as the object lives (SDL counts the users).
class SdlAudioSubsystem {
 public:
  SdlAudioSubsystem();
  ~SdlAudioSubsystem();
  SdlAudioSubsystem(const SdlAudioSubsystem&) = delete;
  SdlAudioSubsystem& operator=(const SdlAudioSubsystem&) = delete;
  bool IsReady() const { return m_ready; }

 private:
  bool m_ready;
};

class SdlAudioOutput {
 public:
  ~SdlAudioOutput();  // closes the device; the mixer is no longer called afterwards
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  // Opens the default output as 16-bit stereo at the mixer's rate (SDL converts when the
  // device wants something else) and starts it. Null when the audio subsystem or the device
  // cannot start; `error` then says why. The mixer must outlive the output.
  static std::unique_ptr<SdlAudioOutput> Open(SoundMixer* mixer, std::string* error = nullptr);

  // The name of the SDL audio driver in use ("pulseaudio", "alsa", "dummy", …).
  std::string GetDriverName() const;

 private:
  SdlAudioOutput() = default;
  std::unique_ptr<SdlAudioSubsystem> m_subsystem;
  uint32_t m_device = 0;
  SoundMixer* m_mixer = nullptr;
};

}  // namespace platform
