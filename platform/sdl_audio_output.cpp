/*
 * Plays 16-bit stereo sound that SDL's audio thread pulls from the caller's render function. Open
 * starts the audio subsystem, opens the device and sets it running, and the destructor closes it.
 * The render function lives inside the output object, and the callback reaches it through a
 * pointer.
 */
#include "platform/sdl_audio_output.h"

#include <SDL.h>

namespace platform {

SdlAudioSubsystem::SdlAudioSubsystem() : m_ready(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}

SdlAudioSubsystem::~SdlAudioSubsystem() {
  // Only a successful start is counted by SDL, so only that one is undone.
  if (m_ready) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

namespace {

void RenderCallback(void* user, Uint8* stream, int len) {
  // Two channels of 2 bytes make 4 bytes a frame: 4096 bytes ask for 1024 frames.
  auto* render = static_cast<SdlAudioOutput::RenderFunction*>(user);
  (*render)(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
}

}  // namespace

std::unique_ptr<SdlAudioOutput> SdlAudioOutput::Open(uint32_t rate, RenderFunction render,
                                                     std::string* error) {
  std::unique_ptr<SdlAudioOutput> output(new SdlAudioOutput());
  output->m_render = std::move(render);
  output->m_subsystem = std::make_unique<SdlAudioSubsystem>();
  if (!output->m_subsystem->IsReady()) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = RenderCallback;
  // This address stays valid because the object is on the heap and cannot be copied.
  want.userdata = &output->m_render;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device really takes, so the caller's
  // idea of the output rate stays true.
  output->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (output->m_device == 0) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // SDL opens devices paused.
  SDL_PauseAudioDevice(output->m_device, 0);
  return output;
}

SdlAudioOutput::~SdlAudioOutput() {
  // Closed here, before the members are destroyed, since the callback uses m_render until then.
  if (m_device != 0) SDL_CloseAudioDevice(m_device);
}

std::string SdlAudioOutput::GetDriverName() const {
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? name : "";
}

}  // namespace platform
