/*
 * Turns counts of displayed frames into exact runs of sound frames and mixes them on demand; the
 * factory gives a clock only for an offline device and a positive fps.
 */
#include "demo/virtual_clock.h"

#include "app/engine.h"
#include "audio/sound_xaudio2.h"

std::unique_ptr<VirtualClock> VirtualClock::FromEngine(int fps) {
  auto* sound = dynamic_cast<CSoundXAudio2*>(GetEngine().m_sound.get());
  if (!sound || sound->GetDeviceKind() != SoundDeviceKind::Offline || fps <= 0) return nullptr;
  return std::make_unique<VirtualClock>(*sound, fps);
}

VirtualClock::VirtualClock(CSoundXAudio2& sound, int fps)
    : m_sound(sound), m_rate(sound.GetDeviceRate()), m_fps(fps) {}

uint64_t VirtualClock::FramesBefore(uint64_t n, uint32_t rate, int fps) {
  // Multiplying before dividing keeps the fraction: at 44100 Hz and 24 fps the totals are 1837 and
  // 3675, so the first two frames get 1837 and 1838.
  return n * rate / static_cast<uint64_t>(fps);
}

Wave VirtualClock::Advance() {
  const uint64_t from = FramesBefore(m_advanced, m_rate, m_fps);
  const uint64_t to = FramesBefore(m_advanced + 1, m_rate, m_fps);
  ++m_advanced;
  return m_sound.RenderFrames(static_cast<uint32_t>(to - from));
}
