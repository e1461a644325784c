#pragma once
// The fallback sound service: each sound is one buffer of a software mixer (platform/
// sdl_audio_mixer.h) that plays once or loops whole, with a byte play cursor, a volume in
// hundredths of a decibel and a playback frequency. Start-up uses it only when the main service
// cannot start. It offers neither reverb nor 3D output.
#include <memory>
#include <unordered_map>

#include "audio/sound.h"
#include "audio/sound_mixer.h"
#include "audio/sound_voice.h"
#include "platform/sdl_audio_output.h"

// The device buffer a SoundVoice holds in this service.
struct SoundBuffer {
  std::unique_ptr<MixBuffer> device;
};

class CSoundDirectSound : public ISound {
 public:
  static constexpr uint32_t kOutputRate = 44100;

  // Plays through the default SDL audio output, opened by Init.
  CSoundDirectSound();
  // Plays into a mixer that the caller renders (no device is opened): tests and offline use.
  explicit CSoundDirectSound(std::shared_ptr<SoundMixer> offlineMixer);
  ~CSoundDirectSound() override;

  bool Init(platform::Window* window) override;
  Sound CreateFromWave(const Wave& wave, uint32_t loopBegin = 0, uint32_t loopEnd = 0) override;
  Sound CreateFromFile(const std::wstring& path, uint32_t loopBegin = 0,
                       uint32_t loopEnd = 0) override;
  Sound CreateFromDecodedFile(Wave wave, uint32_t loopBegin = 0, uint32_t loopEnd = 0) override;
  void Release(uint32_t id) override;
  bool Play(const Sound& sound, bool loop) override;
  void Pause(const Sound& sound) override;
  void SetPosition(const Sound& sound, uint64_t frame) override;
  uint64_t GetPosition(const Sound& sound) override;
  bool IsPlaying(const Sound& sound) override;
  void SetVolume(const Sound& sound, double volume) override;
  void SetSpeed(const Sound& sound, double speed) override;
  double GetVolume(const Sound& sound) override;
  double GetSpeed(const Sound& sound) override;
  const Wave& GetWave(const Sound& sound) override;
  bool SetReverb(const Sound& sound, bool on) override;
  bool IsReverb(const Sound& sound) override;
  bool SetReverbParameters(const Sound& sound, const ReverbParameters& parameters) override;
  bool Set3DPosition(const Sound& sound, const Vec3& position, const Vec3& velocity,
                     double distanceScaler) override;
  bool Set3D(const Sound& sound, bool on) override;
  bool Get3D(const Sound& sound) override;

  // The buffer volume for a service volume in [0, 1], in hundredths of a decibel.
  static int32_t VolumeToHundredthsOfDecibel(double volume);

  // The device buffer behind a handle (the null sound for an empty one), or null.
  const MixBuffer* GetDeviceBuffer(const Sound& sound) const;

 private:
  // The record of a handle: the null sound for an empty handle; null for an unknown id.
  SoundVoice* Find(const Sound& sound) const;
  // The record of a handle that is neither empty nor id 0, else null.
  SoundVoice* FindCreated(const Sound& sound) const;
  // Creates the device buffer and fills it with the frames; false when creation fails.
  bool GiveBuffer(SoundVoice& voice);
  // Stores a new record under a fresh id and gives it a buffer; an empty handle on failure.
  Sound Add(Wave wave, uint32_t loopBegin, uint32_t loopEnd);

  std::shared_ptr<SoundMixer> m_mixer;
  std::unique_ptr<platform::SdlAudioOutput> m_output;  // null when offline
  bool m_offline;
  std::unordered_map<uint32_t, std::unique_ptr<SoundVoice>> m_sounds;
  uint32_t m_idCounter = 0;
  // Handed to the records of the handles; gone first when the service goes.
  std::shared_ptr<ResourceReleaser> m_releaser;
};
