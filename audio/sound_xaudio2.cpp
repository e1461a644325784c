#include "audio/sound_xaudio2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/engine.h"
#include "common/log.h"
#include "common/system.h"
#include "platform/openal_voice.h"

namespace al = platform::al;

namespace {

// Loop-buffer entries kept on a looping sound's queue. Each entry lasts at least about a second,
// so a looping sound keeps playing for more than an hour even if nobody asks for its position
// or state; every such query tops the queue up again.
constexpr uint32_t kLoopEntries = 4096;

// Frames rendered per step on the offline device, between queue top-ups.
constexpr uint32_t kRenderStep = 4096;

bool MakeBuffer(uint32_t& name, const WaveSample* frames, size_t count, uint32_t rate) {
  name = al::CreateBuffer(frames, count, rate);
  return name != 0;
}

}  // namespace

CSoundXAudio2::CSoundXAudio2(SoundDeviceKind kind, uint32_t offlineRate)
    : m_kind(kind),
      m_offlineRate(offlineRate),
      m_releaser(std::make_shared<ResourceReleaser>([this](uint32_t id) { Release(id); })) {}

CSoundXAudio2::~CSoundXAudio2() {
  m_releaser.reset();  // handles still held release nothing from here on
  if (m_device) {
    MakeCurrent();
    m_sounds.clear();  // no log lines on the way out
    m_device.reset();
  }
}

void CSoundXAudio2::MakeCurrent() {
  if (m_device) m_device->MakeCurrent();
}

bool CSoundXAudio2::Init(platform::Window*) {
  if (m_refuseToStart) return false;

  m_device = m_kind == SoundDeviceKind::Offline ? al::Device::OpenLoopback(m_offlineRate)
                                                : al::Device::OpenOutput();
  if (!m_device) return false;
  const uint32_t rate = m_device->MixRate();
  m_deviceRate = rate > 0 ? rate : m_offlineRate;

  m_effects.Init(*m_device);

  // The null sound, id 0: half a second of 440 Hz.
  auto voice = std::make_unique<SoundVoice>(Wave::MakeTone(440));
  if (!CreateSource(*voice)) {
    voice.reset();
    m_device.reset();
    return false;
  }
  m_sounds[0] = std::move(voice);
  return true;
}

bool CSoundXAudio2::CreateSource(SoundVoice& voice) {
  // The wave's two channels go straight to the two outputs, unpanned and unattenuated.
  voice.source = al::CreateSource();
  if (voice.source == 0) return false;
  // The whole wave goes to the device now, so that Play only queues and starts.
  if (!voice.wave.IsEmpty() &&
      !MakeBuffer(voice.fullBuffer, voice.wave.samples.data(), voice.wave.samples.size(),
                  voice.wave.samplingRate)) {
    return false;
  }
  return true;
}

SoundVoice* CSoundXAudio2::Find(uint32_t id) {
  auto it = m_sounds.find(id);
  return it == m_sounds.end() ? nullptr : it->second.get();
}

SoundVoice& CSoundXAudio2::FindOrNull(const Sound& sound) {
  SoundVoice* v = Find(sound.GetId());
  if (!v) v = Find(0);
  if (v) return *v;
  // Before a successful Init there is not even the null sound: act on a voice without a
  // device source, which plays nothing and reports nothing.
  static SoundVoice none;
  return none;
}

Sound CSoundXAudio2::CreateFromFile(const std::wstring& path, uint32_t loopBegin,
                                    uint32_t loopEnd) {
  return CreateFromDecodedFile(Wave(path), loopBegin, loopEnd);
}

Sound CSoundXAudio2::CreateFromDecodedFile(Wave wave, uint32_t loopBegin, uint32_t loopEnd) {
  if (wave.IsEmpty()) return Sound();
  MakeCurrent();
  const uint32_t id = ++m_idCounter;
  auto data = std::make_shared<SoundData>(id, m_releaser);
  auto voice = std::make_unique<SoundVoice>(std::move(wave));
  voice->loopBegin = loopBegin;
  voice->loopEnd = loopEnd;
  voice->outputFilter = true;
  SoundVoice& v = *voice;
  m_sounds[id] = std::move(voice);
  if (!CreateSource(v)) {
    data.reset();  // releases the id, with its log line
    --m_idCounter;
    return Sound();
  }
  return Sound(std::move(data));
}

Sound CSoundXAudio2::CreateFromWave(const Wave& wave, uint32_t loopBegin, uint32_t loopEnd) {
  MakeCurrent();
  const uint32_t id = ++m_idCounter;
  auto data = std::make_shared<SoundData>(id, m_releaser);
  auto voice = std::make_unique<SoundVoice>(wave);
  voice->loopBegin = loopBegin;
  voice->loopEnd = loopEnd;
  SoundVoice& v = *voice;
  m_sounds[id] = std::move(voice);
  if (!CreateSource(v)) {
    data.reset();
    --m_idCounter;
    return Sound();
  }
  return Sound(std::move(data));
}

void CSoundXAudio2::Release(uint32_t id) {
  // The null sound lives as long as the service.
  if (id == 0) return;
  auto it = m_sounds.find(id);
  if (it == m_sounds.end()) return;
  MakeCurrent();
  m_sounds.erase(it);  // the voice stops and deletes its device objects
  Log::Info(SoundReleasedMessage(id));
}

bool CSoundXAudio2::HasQueued(SoundVoice& voice) {
  if (!voice.submitted) return false;
  if (al::GetState(voice.source) == al::SourceState::Stopped) {
    voice.submitted = false;  // played to its end: the device holds nothing any more
    return false;
  }
  return true;
}

bool CSoundXAudio2::Submit(SoundVoice& voice, uint64_t startFrame, bool loop) {
  // Flush whatever is queued.
  al::Flush(voice.source);
  voice.submitted = false;
  voice.firstQueued = false;
  voice.loopEntries = 0;
  voice.unqueuedFrames = 0;

  const uint64_t frames = voice.wave.samples.size();
  if (frames == 0 || !voice.fullBuffer) return false;

  uint32_t first = voice.fullBuffer;
  uint32_t firstFrames = static_cast<uint32_t>(frames);
  if (loop) {
    // The region is [loopBegin, loopEnd); a zero length means "to the end of the wave". The
    // first pass plays from the start frame up to the region's end, then the region repeats.
    const uint32_t length = voice.loopEnd - voice.loopBegin;
    const uint64_t end = length == 0 ? frames : static_cast<uint64_t>(voice.loopBegin) + length;
    if (voice.loopBegin >= end || end > frames || startFrame >= end) return false;
    if (end < frames) {
      if (!voice.cutBuffer &&
          !MakeBuffer(voice.cutBuffer, voice.wave.samples.data(), static_cast<size_t>(end),
                      voice.wave.samplingRate)) {
        return false;
      }
      voice.cutFrames = static_cast<uint32_t>(end);
      first = voice.cutBuffer;
      firstFrames = voice.cutFrames;
    }
    if (!voice.loopBuffer) {
      // Short regions are repeated inside the buffer so that each queue entry lasts about a
      // second or more; the count of played frames is unaffected.
      const uint32_t region = static_cast<uint32_t>(end - voice.loopBegin);
      const uint32_t repeats = std::max<uint32_t>(1, (voice.wave.samplingRate + region - 1) / region);
      std::vector<WaveSample> data;
      data.reserve(static_cast<size_t>(region) * repeats);
      for (uint32_t r = 0; r < repeats; ++r) {
        data.insert(data.end(), voice.wave.samples.begin() + voice.loopBegin,
                    voice.wave.samples.begin() + static_cast<ptrdiff_t>(end));
      }
      if (!MakeBuffer(voice.loopBuffer, data.data(), data.size(), voice.wave.samplingRate)) {
        return false;
      }
      voice.loopFrames = static_cast<uint32_t>(data.size());
    }
  } else if (startFrame >= frames) {
    // A start at the very end leaves nothing to play; the device is given nothing.
    return false;
  }

  const bool queued = al::Queue(voice.source, first, 1) &&
                      (!loop || al::Queue(voice.source, voice.loopBuffer, kLoopEntries)) &&
                      (startFrame == 0 || al::Seek(voice.source, startFrame));
  if (!queued) {
    al::ClearQueue(voice.source);
    return false;
  }
  voice.submitted = true;
  voice.submittedLoop = loop;
  voice.firstQueued = true;
  voice.firstFrames = firstFrames;
  voice.loopEntries = loop ? kLoopEntries : 0;
  voice.startFrame = startFrame;
  return true;
}

void CSoundXAudio2::TopUp(SoundVoice& voice) {
  if (!voice.submitted || !voice.submittedLoop) return;
  const uint32_t processed = al::ProcessedCount(voice.source);
  if (processed == 0) return;
  if (!al::Unqueue(voice.source, processed)) return;
  uint32_t n = processed;
  if (voice.firstQueued) {
    voice.unqueuedFrames += voice.firstFrames;
    voice.firstQueued = false;
    --n;
  }
  voice.unqueuedFrames += static_cast<uint64_t>(n) * voice.loopFrames;
  voice.loopEntries -= n;
  const uint32_t missing = kLoopEntries - voice.loopEntries;
  if (missing > 0 && al::Queue(voice.source, voice.loopBuffer, missing)) {
    voice.loopEntries = kLoopEntries;
  }
}

void CSoundXAudio2::TopUpAll() {
  for (auto& entry : m_sounds) TopUp(*entry.second);
}

uint64_t CSoundXAudio2::PlayedSinceSubmission(SoundVoice& voice) {
  if (al::GetState(voice.source) == al::SourceState::Initial) return 0;
  // The offset within the queue counts the played entries still on it; those taken off are
  // in unqueuedFrames.
  return al::QueueOffset(voice.source) + voice.unqueuedFrames - voice.startFrame;
}

bool CSoundXAudio2::Play(const Sound& sound, bool loop) {
  MakeCurrent();
  if (IsPlaying(sound)) return false;
  SoundVoice& v = FindOrNull(sound);
  if (!HasQueued(v)) {
    if (!Submit(v, 0, loop)) return false;
    v.loop = loop;
    if (v.reverbEffect == 0) {
      if (g_engine && *g_engine && (*g_engine)->m_system) {
        (*g_engine)->m_system->InitCOMMultithreaded();
      }
      if (!m_effects.PrepareVoice(v)) return false;
    }
  }
  // The position it starts from, exact before the device mixes anything of it.
  const uint64_t from = PlayedSinceSubmission(v) + v.positionAdvance - v.positionRewind;
  if (!al::Play(v.source)) return false;
  v.playing = true;
  v.smoother.Start(from, PositionSmoother::SteadySeconds());
  return true;
}

void CSoundXAudio2::Pause(const Sound& sound) {
  MakeCurrent();
  SoundVoice& v = FindOrNull(sound);
  if (!v.source) return;
  if (al::Pause(v.source)) v.playing = false;
  v.smoother.Restart();
}

bool CSoundXAudio2::IsPlaying(const Sound& sound) {
  MakeCurrent();
  SoundVoice& v = FindOrNull(sound);
  TopUp(v);
  if (HasQueued(v)) return v.playing;
  v.playing = false;
  return false;
}

uint64_t CSoundXAudio2::GetPosition(const Sound& sound) {
  MakeCurrent();
  SoundVoice& v = FindOrNull(sound);
  TopUp(v);
  if (HasQueued(v)) {
    const uint64_t played = PlayedSinceSubmission(v);
    // The mixer may have reached the end between the two queries; then it holds nothing.
    if (HasQueued(v)) {
      const uint64_t counted = played + v.positionAdvance - v.positionRewind;
      // The output device counts in mixing steps; between them the position runs on with
      // the clock. The offline device moves only when rendered and is exact as it is.
      if (m_kind == SoundDeviceKind::Output && v.playing &&
          al::GetState(v.source) == al::SourceState::Playing) {
        return v.smoother.Playing(counted, v.wave.samplingRate * v.speed,
                                  PositionSmoother::SteadySeconds());
      }
      return v.smoother.Exact(counted);
    }
  }
  v.positionAdvance = 0;
  v.positionRewind = 0;
  return v.smoother.Exact(0);
}

void CSoundXAudio2::SetPosition(const Sound& sound, uint64_t frame) {
  if (sound.GetId() == 0) return;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return;
  MakeCurrent();
  const bool wasPlaying = IsPlaying(sound);
  Pause(sound);
  frame = std::min<uint64_t>(frame, v->wave.samples.size());
  if (!Submit(*v, frame, v->loop)) return;
  v->smoother.Restart();
  const uint64_t current = GetPosition(sound);
  if (frame < current) v->positionRewind += current - frame;
  if (frame > current) v->positionAdvance += frame - current;
  if (wasPlaying) Play(sound, v->loop);
}

void CSoundXAudio2::SetVolume(const Sound& sound, double volume) {
  if (sound.GetId() == 0) return;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return;
  MakeCurrent();
  v->volume = ClampOrLow(volume, 0.0, 1.0);
  al::SetGain(v->source, static_cast<float>(v->volume));
}

void CSoundXAudio2::SetSpeed(const Sound& sound, double speed) {
  if (sound.GetId() == 0) return;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return;
  MakeCurrent();
  v->speed = ClampOrLow(speed, 0.01, 2.0);
  al::SetPitch(v->source, static_cast<float>(v->speed));
}

double CSoundXAudio2::GetVolume(const Sound& sound) { return FindOrNull(sound).volume; }

double CSoundXAudio2::GetSpeed(const Sound& sound) { return FindOrNull(sound).speed; }

const Wave& CSoundXAudio2::GetWave(const Sound& sound) { return FindOrNull(sound).wave; }

bool CSoundXAudio2::SetReverb(const Sound& sound, bool on) {
  if (sound.GetId() == 0) return false;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return false;
  MakeCurrent();
  return m_effects.SetReverb(*v, on);
}

bool CSoundXAudio2::IsReverb(const Sound& sound) { return FindOrNull(sound).reverbEnabled; }

bool CSoundXAudio2::SetReverbParameters(const Sound& sound, const ReverbParameters& parameters) {
  if (sound.GetId() == 0) return false;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return false;
  MakeCurrent();
  return m_effects.SetReverbParameters(*v, parameters);
}

bool CSoundXAudio2::Set3DPosition(const Sound& sound, const Vec3& position, const Vec3& velocity,
                                  double distanceScaler) {
  if (sound.GetId() == 0) return false;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return false;
  MakeCurrent();
  return m_effects.Set3DPosition(*v, position, velocity, distanceScaler);
}

bool CSoundXAudio2::Set3D(const Sound& sound, bool on) {
  if (sound.GetId() == 0) return false;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return false;
  MakeCurrent();
  return m_effects.Set3D(*v, on);
}

bool CSoundXAudio2::Get3D(const Sound& sound) { return FindOrNull(sound).enabled3D; }

Wave CSoundXAudio2::RenderFrames(uint32_t frames) {
  Wave out;
  if (m_kind != SoundDeviceKind::Offline || !m_device) return out;
  MakeCurrent();
  out.SetSamplingRate(m_deviceRate);
  out.samples.resize(frames);
  std::vector<float> mix(static_cast<size_t>(kRenderStep) * 2);
  for (uint32_t done = 0; done < frames;) {
    const uint32_t step = std::min(kRenderStep, frames - done);
    m_device->Render(mix.data(), step);
    for (uint32_t i = 0; i < step; ++i) {
      auto convert = [](float f) {
        const long s = std::lrint(static_cast<double>(f) * 32768.0);
        return static_cast<int16_t>(std::clamp<long>(s, -32768, 32767));
      };
      out.samples[done + i] = {convert(mix[2 * i]), convert(mix[2 * i + 1])};
    }
    done += step;
    TopUpAll();
  }
  return out;
}
