#include "audio/sound_directsound.h"

#include <cmath>
#include <cstdint>

namespace {

const Wave& NoWave() {
  static const Wave w;
  return w;
}

}  // namespace

CSoundDirectSound::CSoundDirectSound()
    : m_mixer(std::make_shared<SoundMixer>(kOutputRate)),
      m_offline(false),
      m_releaser(std::make_shared<ResourceReleaser>([this](uint32_t id) { Release(id); })) {}

CSoundDirectSound::CSoundDirectSound(std::shared_ptr<SoundMixer> offlineMixer)
    : m_mixer(std::move(offlineMixer)),
      m_offline(true),
      m_releaser(std::make_shared<ResourceReleaser>([this](uint32_t id) { Release(id); })) {}

// Handles still held release nothing from here on. The records (and with them their buffers)
// go first, then the output, then the mixer.
CSoundDirectSound::~CSoundDirectSound() {
  m_releaser.reset();
  m_sounds.clear();
}

bool CSoundDirectSound::Init(platform::Window*) {
  if (!m_offline) {
    SoundMixer* mixer = m_mixer.get();
    m_output = platform::SdlAudioOutput::Open(
        mixer->GetOutputRate(),
        [mixer](int16_t* out, size_t frames) { mixer->Render(out, frames); });
    if (!m_output) return false;
  }
  auto voice = std::make_unique<SoundVoice>(Wave::MakeTone(440));
  if (!GiveBuffer(*voice)) return false;
  m_sounds[0] = std::move(voice);
  return true;
}

bool CSoundDirectSound::GiveBuffer(SoundVoice& voice) {
  const uint64_t bytes = static_cast<uint64_t>(voice.wave.samples.size()) * 4;
  if (bytes > kMixBufferMaxBytes) return false;
  auto device = m_mixer->CreateBuffer(voice.wave.samplingRate, static_cast<uint32_t>(bytes));
  if (!device) return false;
  device->Write(0, voice.wave.samples.data(), static_cast<uint32_t>(bytes));
  voice.buffer = std::make_shared<SoundBuffer>();
  voice.buffer->device = std::move(device);
  return true;
}

Sound CSoundDirectSound::Add(Wave wave, uint32_t loopBegin, uint32_t loopEnd) {
  const uint32_t id = ++m_idCounter;
  auto voice = std::make_unique<SoundVoice>(std::move(wave));
  voice->loopBegin = loopBegin;
  voice->loopEnd = loopEnd;
  SoundVoice& record = *voice;
  m_sounds[id] = std::move(voice);
  if (!GiveBuffer(record)) {
    Release(id);
    --m_idCounter;
    return Sound();
  }
  return Sound(std::make_shared<SoundData>(id, m_releaser));
}

Sound CSoundDirectSound::CreateFromWave(const Wave& wave, uint32_t loopBegin, uint32_t loopEnd) {
  return Add(wave, loopBegin, loopEnd);
}

Sound CSoundDirectSound::CreateFromFile(const std::wstring& path, uint32_t loopBegin,
                                        uint32_t loopEnd) {
  return CreateFromDecodedFile(Wave(path), loopBegin, loopEnd);
}

Sound CSoundDirectSound::CreateFromDecodedFile(Wave wave, uint32_t loopBegin, uint32_t loopEnd) {
  if (wave.samples.empty()) return Sound();
  return Add(std::move(wave), loopBegin, loopEnd);
}

// The null sound stays for the service's whole life; nothing is logged here.
void CSoundDirectSound::Release(uint32_t id) {
  if (id != 0) m_sounds.erase(id);
}

SoundVoice* CSoundDirectSound::Find(const Sound& sound) const {
  auto it = m_sounds.find(sound.GetId());
  return it == m_sounds.end() ? nullptr : it->second.get();
}

SoundVoice* CSoundDirectSound::FindCreated(const Sound& sound) const {
  return sound.GetId() == 0 ? nullptr : Find(sound);
}

const MixBuffer* CSoundDirectSound::GetDeviceBuffer(const Sound& sound) const {
  SoundVoice* v = Find(sound);
  return v && v->buffer ? v->buffer->device.get() : nullptr;
}

// The null sound cannot be played here: a missing soundtrack then ends the demo at once.
bool CSoundDirectSound::Play(const Sound& sound, bool loop) {
  SoundVoice* v = FindCreated(sound);
  if (!v || IsPlaying(sound)) return false;
  v->loop = loop;
  const uint64_t from = v->buffer->device->GetCurrentPosition() / 4;
  if (!v->buffer->device->Play(loop)) return false;
  v->playing = true;
  v->smoother.Start(from, PositionSmoother::SteadySeconds());
  return true;
}

void CSoundDirectSound::Pause(const Sound& sound) {
  SoundVoice* v = Find(sound);
  if (v && v->buffer->device->Stop()) v->playing = false;
  if (v) v->smoother.Restart();
}

bool CSoundDirectSound::IsPlaying(const Sound& sound) {
  SoundVoice* v = Find(sound);
  return v && (v->buffer->device->GetStatus() & kMixStatusPlaying) != 0;
}

uint64_t CSoundDirectSound::GetPosition(const Sound& sound) {
  SoundVoice* v = Find(sound);
  if (!v) return 0;
  const uint64_t counted = v->buffer->device->GetCurrentPosition() / 4;
  // The output moves the cursor one period at a time; between periods a playing buffer's
  // position runs on with the clock at the buffer's frequency. A mixer rendered by its owner
  // (a virtual clock) is exact as it is.
  if (m_output && (v->buffer->device->GetStatus() & kMixStatusPlaying) != 0) {
    return v->smoother.Playing(counted, v->buffer->device->GetFrequency(),
                               PositionSmoother::SteadySeconds());
  }
  return v->smoother.Exact(counted);
}

void CSoundDirectSound::SetPosition(const Sound& sound, uint64_t frame) {
  SoundVoice* v = FindCreated(sound);
  if (!v) return;
  const bool wasPlaying = IsPlaying(sound);
  if (wasPlaying) Pause(sound);
  // A frame past the buffer is refused by the buffer (and the sound stays paused) rather than
  // wrapped into some other place of it.
  const uint64_t bytes = frame * 4;
  if (frame > UINT32_MAX / 4) return;
  if (!v->buffer->device->SetCurrentPosition(static_cast<uint32_t>(bytes))) return;
  v->smoother.Restart();
  if (wasPlaying) Play(sound, v->loop);
}

int32_t CSoundDirectSound::VolumeToHundredthsOfDecibel(double volume) {
  const double m = 1.0 - ClampOrLow(volume, 0.0, 1.0);
  return static_cast<int32_t>(-20000.0 * std::pow(m, 1.4) / (3.0 - m));
}

void CSoundDirectSound::SetVolume(const Sound& sound, double volume) {
  SoundVoice* v = FindCreated(sound);
  if (!v) return;
  v->volume = ClampOrLow(volume, 0.0, 1.0);
  v->buffer->device->SetVolume(VolumeToHundredthsOfDecibel(v->volume));
}

void CSoundDirectSound::SetSpeed(const Sound& sound, double speed) {
  SoundVoice* v = FindCreated(sound);
  if (!v) return;
  v->speed = ClampOrLow(speed, 0.1, 2.0);
  // Exactly 1 goes back to the format's own rate rather than to a computed one.
  const uint32_t frequency =
      speed == 1.0 ? 0 : static_cast<uint32_t>(v->wave.samplingRate * v->speed);
  v->buffer->device->SetFrequency(frequency);
}

double CSoundDirectSound::GetVolume(const Sound& sound) {
  SoundVoice* v = Find(sound);
  return v ? v->volume : 0.0;
}

double CSoundDirectSound::GetSpeed(const Sound& sound) {
  SoundVoice* v = Find(sound);
  return v ? v->speed : 0.0;
}

const Wave& CSoundDirectSound::GetWave(const Sound& sound) {
  SoundVoice* v = Find(sound);
  return v ? v->wave : NoWave();
}

// No reverb and no 3D output on this service.
bool CSoundDirectSound::SetReverb(const Sound&, bool) { return false; }
bool CSoundDirectSound::IsReverb(const Sound&) { return false; }
bool CSoundDirectSound::SetReverbParameters(const Sound&, const ReverbParameters&) {
  return false;
}
bool CSoundDirectSound::Set3DPosition(const Sound&, const Vec3&, const Vec3&, double) {
  return false;
}
bool CSoundDirectSound::Set3D(const Sound&, bool) { return false; }
bool CSoundDirectSound::Get3D(const Sound&) { return false; }
