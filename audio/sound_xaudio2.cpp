#include "audio/sound_xaudio2.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/engine.h"
#include "common/system.h"
#include "common/log.h"

namespace {

// Loop-buffer entries kept on a looping sound's queue. Each entry lasts at least about a second,
// so a looping sound keeps playing for more than an hour even if nobody asks for its position
// or state; every such query tops the queue up again.
constexpr uint32_t kLoopEntries = 4096;

// Frames rendered per step on the offline device, between queue top-ups.
constexpr uint32_t kRenderStep = 4096;

void ClearAlError() { alGetError(); }

bool MakeBuffer(ALuint& name, const WaveSample* frames, size_t count, uint32_t rate) {
  ClearAlError();
  alGenBuffers(1, &name);
  if (alGetError() != AL_NO_ERROR) {
    name = 0;
    return false;
  }
  alBufferData(name, AL_FORMAT_STEREO16, frames, static_cast<ALsizei>(count * sizeof(WaveSample)),
               static_cast<ALsizei>(rate));
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &name);
    name = 0;
    return false;
  }
  return true;
}

ALint SourceState(ALuint source) {
  ALint state = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

}  // namespace

CSoundXAudio2::CSoundXAudio2(SoundDeviceKind kind, uint32_t offlineRate)
    : m_kind(kind), m_offlineRate(offlineRate) {}

CSoundXAudio2::~CSoundXAudio2() {
  if (m_context) {
    MakeCurrent();
    m_sounds.clear();  // no log lines on the way out
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
  }
  if (m_device) alcCloseDevice(m_device);
}

void CSoundXAudio2::MakeCurrent() {
  if (m_context && alcGetCurrentContext() != m_context) alcMakeContextCurrent(m_context);
}

bool CSoundXAudio2::Init(platform::Window*) {
  if (m_refuseToStart) return false;

  if (m_kind == SoundDeviceKind::Offline) {
    m_device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!m_device) return false;
    if (!alcIsRenderFormatSupportedSOFT(m_device, static_cast<ALCsizei>(m_offlineRate),
                                        ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
      alcCloseDevice(m_device);
      m_device = nullptr;
      return false;
    }
    // Float mix without limiter or HRTF, so the output is the sum of the sources and nothing
    // else; it is turned into 16-bit samples by us, without dither.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,            static_cast<ALCint>(m_offlineRate),
                                 ALC_HRTF_SOFT,            ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                                 0};
    m_context = alcCreateContext(m_device, attributes);
  } else {
    m_device = alcOpenDevice(nullptr);
    if (!m_device) return false;
    m_context = alcCreateContext(m_device, nullptr);
  }
  if (!m_context || !alcMakeContextCurrent(m_context)) {
    if (m_context) alcDestroyContext(m_context);
    m_context = nullptr;
    alcCloseDevice(m_device);
    m_device = nullptr;
    return false;
  }
  ALCint rate = 0;
  alcGetIntegerv(m_device, ALC_FREQUENCY, 1, &rate);
  m_deviceRate = rate > 0 ? static_cast<uint32_t>(rate) : m_offlineRate;

  m_effects.Init(m_device, m_context);

  // The null sound, id 0: half a second of 440 Hz.
  auto voice = std::make_unique<SoundVoice>(Wave::MakeTone(440));
  if (!CreateSource(*voice)) {
    voice.reset();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    m_context = nullptr;
    alcCloseDevice(m_device);
    m_device = nullptr;
    return false;
  }
  m_sounds[0] = std::move(voice);
  return true;
}

bool CSoundXAudio2::CreateSource(SoundVoice& voice) {
  ClearAlError();
  ALuint source = 0;
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return false;
  voice.source = source;
  // The wave's two channels go straight to the two outputs, unpanned and unattenuated.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
  alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
  if (alGetError() != AL_NO_ERROR) return false;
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
  Wave wave(path);
  if (wave.IsEmpty()) return Sound();
  MakeCurrent();
  const uint32_t id = ++m_idCounter;
  auto data = std::make_shared<SoundData>(id, this);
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
  auto data = std::make_shared<SoundData>(id, this);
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
  const ALint state = SourceState(voice.source);
  if (state == AL_STOPPED) {
    voice.submitted = false;  // played to its end: the device holds nothing any more
    return false;
  }
  return true;
}

bool CSoundXAudio2::Submit(SoundVoice& voice, uint64_t startFrame, bool loop) {
  // Flush whatever is queued.
  alSourceStop(voice.source);
  alSourcei(voice.source, AL_BUFFER, 0);
  alSourceRewind(voice.source);
  voice.submitted = false;
  voice.firstQueued = false;
  voice.loopEntries = 0;
  voice.unqueuedFrames = 0;

  const uint64_t frames = voice.wave.samples.size();
  if (frames == 0 || !voice.fullBuffer) return false;

  ALuint first = voice.fullBuffer;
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

  ClearAlError();
  alSourceQueueBuffers(voice.source, 1, &first);
  if (loop) {
    std::vector<ALuint> entries(kLoopEntries, voice.loopBuffer);
    alSourceQueueBuffers(voice.source, static_cast<ALsizei>(entries.size()), entries.data());
  }
  if (startFrame > 0) alSourcei(voice.source, AL_SAMPLE_OFFSET, static_cast<ALint>(startFrame));
  if (alGetError() != AL_NO_ERROR) {
    alSourcei(voice.source, AL_BUFFER, 0);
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
  ALint processed = 0;
  alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
  if (processed <= 0) return;
  std::vector<ALuint> done(static_cast<size_t>(processed));
  ClearAlError();
  alSourceUnqueueBuffers(voice.source, processed, done.data());
  if (alGetError() != AL_NO_ERROR) return;
  ALint n = processed;
  if (voice.firstQueued) {
    voice.unqueuedFrames += voice.firstFrames;
    voice.firstQueued = false;
    --n;
  }
  voice.unqueuedFrames += static_cast<uint64_t>(n) * voice.loopFrames;
  voice.loopEntries -= static_cast<uint32_t>(n);
  const uint32_t missing = kLoopEntries - voice.loopEntries;
  if (missing > 0) {
    std::vector<ALuint> entries(missing, voice.loopBuffer);
    alSourceQueueBuffers(voice.source, static_cast<ALsizei>(missing), entries.data());
    if (alGetError() == AL_NO_ERROR) voice.loopEntries = kLoopEntries;
  }
}

void CSoundXAudio2::TopUpAll() {
  for (auto& entry : m_sounds) TopUp(*entry.second);
}

uint64_t CSoundXAudio2::PlayedSinceSubmission(SoundVoice& voice) {
  const ALint state = SourceState(voice.source);
  if (state == AL_INITIAL) return 0;
  // Offset within the queue (processed entries still on it included), 32.32 fixed point.
  ALint64SOFT values[2] = {0, 0};
  alGetSourcei64vSOFT(voice.source, AL_SAMPLE_OFFSET_LATENCY_SOFT, values);
  const uint64_t offset = static_cast<uint64_t>(values[0]) >> 32;
  return offset + voice.unqueuedFrames - voice.startFrame;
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
  ClearAlError();
  alSourcePlay(v.source);
  if (alGetError() != AL_NO_ERROR) return false;
  v.playing = true;
  return true;
}

void CSoundXAudio2::Pause(const Sound& sound) {
  MakeCurrent();
  SoundVoice& v = FindOrNull(sound);
  if (!v.source) return;
  ClearAlError();
  if (SourceState(v.source) == AL_PLAYING) alSourcePause(v.source);
  if (alGetError() == AL_NO_ERROR) v.playing = false;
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
    if (HasQueued(v)) return played + v.positionAdvance - v.positionRewind;
  }
  v.positionAdvance = 0;
  v.positionRewind = 0;
  return 0;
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
  v->volume = std::clamp(volume, 0.0, 1.0);
  alSourcef(v->source, AL_GAIN, static_cast<float>(v->volume));
}

void CSoundXAudio2::SetSpeed(const Sound& sound, double speed) {
  if (sound.GetId() == 0) return;
  SoundVoice* v = Find(sound.GetId());
  if (!v) return;
  MakeCurrent();
  v->speed = std::clamp(speed, 0.01, 2.0);
  alSourcef(v->source, AL_PITCH, static_cast<float>(v->speed));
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
    alcRenderSamplesSOFT(m_device, mix.data(), static_cast<ALCsizei>(step));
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
