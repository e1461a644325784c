/*
 * Forwards calls on a sound handle to the engine's sound service, passing the handle itself along.
 * The service is looked up through the global engine pointer on every call and not stored, so a
 * handle may exist without an engine. Creation takes the same route: the service makes the handle
 * and the constructor assigns it to itself.
 */
#include "audio/sound.h"

#include "common/engine.h"

namespace {

// Null when the global pointer, the engine behind it or its sound service is missing. The caller
// does not own the result.
ISound* EngineSound() {
  if (!g_engine || !*g_engine) return nullptr;
  return (*g_engine)->m_sound.get();
}

// Stands in for a service when the engine has none (a handle used outside the engine).
const Wave& EmptyWave() {
  static const Wave w;
  return w;
}

}  // namespace

std::wstring SoundReleasedMessage(uint32_t id) {
  return L"サウンド (id: " + std::to_wstring(id) + L") を破棄しました。";
}

Sound::Sound(const std::wstring& path) {
  if (ISound* s = EngineSound()) *this = s->CreateFromFile(path);
}

Sound Sound::FromDecodedFile(Wave wave) {
  ISound* s = EngineSound();
  // The wave is moved to spare a copy of its samples. With no service it is dropped and a default
  // handle comes back.
  return s ? s->CreateFromDecodedFile(std::move(wave)) : Sound();
}

// The handle's operations forward to the engine's service; without one they do nothing and
// report the values of a sound that is not there.
bool Sound::Play(bool loop) const {
  ISound* s = EngineSound();
  return s ? s->Play(*this, loop) : false;
}
void Sound::Pause() const {
  if (ISound* s = EngineSound()) s->Pause(*this);
}
void Sound::SetPosition(uint64_t frame) const {
  if (ISound* s = EngineSound()) s->SetPosition(*this, frame);
}
uint64_t Sound::GetPosition() const {
  ISound* s = EngineSound();
  // 0 is also a real position, so it does not tell a missing service from a sound at its start.
  return s ? s->GetPosition(*this) : 0;
}
bool Sound::IsPlaying() const {
  ISound* s = EngineSound();
  return s ? s->IsPlaying(*this) : false;
}
void Sound::SetVolume(double volume) const {
  if (ISound* s = EngineSound()) s->SetVolume(*this, volume);
}
void Sound::SetSpeed(double speed) const {
  if (ISound* s = EngineSound()) s->SetSpeed(*this, speed);
}
double Sound::GetVolume() const {
  ISound* s = EngineSound();
  return s ? s->GetVolume(*this) : 0.0;
}
double Sound::GetSpeed() const {
  ISound* s = EngineSound();
  return s ? s->GetSpeed(*this) : 0.0;
}
const Wave& Sound::GetWave() const {
  ISound* s = EngineSound();
  return s ? s->GetWave(*this) : EmptyWave();
}
bool Sound::SetReverb(bool on) const {
  ISound* s = EngineSound();
  return s ? s->SetReverb(*this, on) : false;
}
bool Sound::IsReverb() const {
  ISound* s = EngineSound();
  return s ? s->IsReverb(*this) : false;
}
bool Sound::SetReverbParameters(const ReverbParameters& parameters) const {
  ISound* s = EngineSound();
  return s ? s->SetReverbParameters(*this, parameters) : false;
}
// False means either that there is no service or that the service itself returned false; the
// caller cannot tell which.
bool Sound::Set3DPosition(const Vec3& position, const Vec3& velocity,
                          double distanceScaler) const {
  ISound* s = EngineSound();
  return s ? s->Set3DPosition(*this, position, velocity, distanceScaler) : false;
}
bool Sound::Set3D(bool on) const {
  ISound* s = EngineSound();
  return s ? s->Set3D(*this, on) : false;
}
bool Sound::Get3D() const {
  ISound* s = EngineSound();
  return s ? s->Get3D(*this) : false;
}
