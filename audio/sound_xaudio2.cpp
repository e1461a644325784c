#include "audio/sound_xaudio2.h"

// UNFINISHED: placeholder bodies while the OpenAL service is written; start-up succeeds and
// every sound is the null sound.
CSoundXAudio2::CSoundXAudio2(SoundDeviceKind kind, uint32_t offlineRate)
    : m_kind(kind), m_offlineRate(offlineRate) {}
CSoundXAudio2::~CSoundXAudio2() = default;
bool CSoundXAudio2::Init(platform::Window*) { return true; }
Sound CSoundXAudio2::CreateFromWave(const Wave&, uint32_t, uint32_t) { return Sound(); }
Sound CSoundXAudio2::CreateFromFile(const std::wstring&, uint32_t, uint32_t) { return Sound(); }
void CSoundXAudio2::Release(uint32_t) {}
bool CSoundXAudio2::Play(const Sound&, bool) { return false; }
void CSoundXAudio2::Pause(const Sound&) {}
void CSoundXAudio2::SetPosition(const Sound&, uint64_t) {}
uint64_t CSoundXAudio2::GetPosition(const Sound&) { return 0; }
bool CSoundXAudio2::IsPlaying(const Sound&) { return false; }
void CSoundXAudio2::SetVolume(const Sound&, double) {}
void CSoundXAudio2::SetSpeed(const Sound&, double) {}
double CSoundXAudio2::GetVolume(const Sound&) { return 1.0; }
double CSoundXAudio2::GetSpeed(const Sound&) { return 1.0; }
const Wave& CSoundXAudio2::GetWave(const Sound&) {
  static const Wave w;
  return w;
}
bool CSoundXAudio2::SetReverb(const Sound&, bool) { return false; }
bool CSoundXAudio2::IsReverb(const Sound&) { return false; }
bool CSoundXAudio2::SetReverbParameters(const Sound&, const ReverbParameters&) { return false; }
bool CSoundXAudio2::Set3DPosition(const Sound&, const Vec3&, const Vec3&, double) { return false; }
bool CSoundXAudio2::Set3D(const Sound&, bool) { return false; }
bool CSoundXAudio2::Get3D(const Sound&) { return false; }
Wave CSoundXAudio2::RenderFrames(uint32_t) { return Wave(); }
