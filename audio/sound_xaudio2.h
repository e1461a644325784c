#pragma once
// The main sound service, on the platform's OpenAL device (platform/openal_device.h). One
// voice per sound; its buffers are queued so that the frames played since submission, loop
// repetitions included, are known exactly.
//
// Two device kinds sit behind it: the system's output device (real time; OpenAL Soft's null
// backend where there is no sound card) and an offline device on OpenAL Soft's loopback,
// where nothing moves until the caller renders a number of frames and takes the mix.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "audio/sound.h"
#include "audio/sound_effects.h"
#include "audio/sound_voice.h"
#include "platform/openal_device.h"

enum class SoundDeviceKind {
  Output,   // the default output device, mixing on its own clock
  Offline,  // loopback: time advances only through RenderFrames
};

class CSoundXAudio2 : public ISound {
 public:
  // Rate of the offline device's mix; the output device chooses its own.
  static constexpr uint32_t kOfflineRate = 44100;

  explicit CSoundXAudio2(SoundDeviceKind kind = SoundDeviceKind::Output,
                         uint32_t offlineRate = kOfflineRate);
  ~CSoundXAudio2() override;

  // Fails at once after RefuseToStart(true), so the fallback service can be tried on purpose.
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

  // Makes Init fail before it touches any device, as on a machine without a sound library.
  void RefuseToStart(bool refuse) { m_refuseToStart = refuse; }

  SoundDeviceKind GetDeviceKind() const { return m_kind; }
  // Rate of the device's mix (the offline rate, or what the output device reports).
  uint32_t GetDeviceRate() const { return m_deviceRate; }

  // Offline device only: advances time by `frames` and returns the stereo mix of those frames
  // at GetDeviceRate(). On the output device it returns an empty wave.
  Wave RenderFrames(uint32_t frames);

 private:
  SoundVoice* Find(uint32_t id);
  SoundVoice& FindOrNull(const Sound& sound);
  void MakeCurrent();
  bool CreateSource(SoundVoice& voice);
  bool HasQueued(SoundVoice& voice);
  bool Submit(SoundVoice& voice, uint64_t startFrame, bool loop);
  void TopUp(SoundVoice& voice);
  void TopUpAll();
  uint64_t PlayedSinceSubmission(SoundVoice& voice);

  SoundDeviceKind m_kind;
  uint32_t m_offlineRate;
  uint32_t m_deviceRate = 0;
  std::unique_ptr<platform::al::Device> m_device;
  SoundEffects m_effects;
  std::unordered_map<uint32_t, std::unique_ptr<SoundVoice>> m_sounds;
  uint32_t m_idCounter = 0;
  bool m_refuseToStart = false;
  // Handed to the records of the handles; gone first when the service goes.
  std::shared_ptr<ResourceReleaser> m_releaser;
};
