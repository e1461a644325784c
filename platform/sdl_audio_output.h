#pragma once
// The default sound output: SDL's audio device, fed from SDL's audio thread by a render
// function (the fallback service's software mixer).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

  // Fills `frames` interleaved 16-bit stereo frames; called on SDL's audio thread.
  using RenderFunction = std::function<void(int16_t* out, size_t frames)>;

  // Opens the default output as 16-bit stereo at `rate` (SDL converts when the device wants
  // something else) and starts it. Null when the audio subsystem or the device cannot start;
  // `error` then says why. `render` is not called any more once the output is destroyed.
  static std::unique_ptr<SdlAudioOutput> Open(uint32_t rate, RenderFunction render,
                                              std::string* error = nullptr);

  // The name of the SDL audio driver in use ("pulseaudio", "alsa", "dummy", …).
  std::string GetDriverName() const;

 private:
  SdlAudioOutput() = default;
  std::unique_ptr<SdlAudioSubsystem> m_subsystem;
  uint32_t m_device = 0;
  RenderFunction m_render;
};

}  // namespace platform
