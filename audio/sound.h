#pragma once
// The sound service interface and the handle the demo holds.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/reverb_parameters.h"
#include "audio/wave.h"
#include "common/math.h"
#include "common/resource_handle.h"

namespace platform {
class Window;
}

// The shared record behind a handle, the same kind as the graphics services' records: when
// the last handle goes, the sound is released on the service that made it (if that service
// still lives).
struct SoundTag;
using SoundData = ResourceData<SoundTag>;

// Shared handle to one sound. An empty handle reads as id 0, the service's null sound
// (half a second of 440 Hz). The operations forward to the engine's sound service.
class Sound {
 public:
  Sound() = default;
  explicit Sound(std::shared_ptr<SoundData> data) : m_data(std::move(data)) {}
  // Creates the sound from a file on the engine's sound service, without loop points.
  explicit Sound(const std::wstring& path);
  // The same sound from the file's wave, already decoded (`Wave(path)`).
  static Sound FromDecodedFile(Wave wave);

  uint32_t GetId() const { return m_data ? m_data->GetId() : 0; }
  bool IsEmpty() const { return !m_data; }
  explicit operator bool() const { return static_cast<bool>(m_data); }

  bool Play(bool loop = false) const;
  void Pause() const;
  void SetPosition(uint64_t frame) const;
  uint64_t GetPosition() const;
  bool IsPlaying() const;
  void SetVolume(double volume) const;
  void SetSpeed(double speed) const;
  double GetVolume() const;
  double GetSpeed() const;
  const Wave& GetWave() const;
  bool SetReverb(bool on) const;
  bool IsReverb() const;
  bool SetReverbParameters(const ReverbParameters& parameters) const;
  bool Set3DPosition(const Vec3& position, const Vec3& velocity, double distanceScaler) const;
  bool Set3D(bool on) const;
  bool Get3D() const;

 private:
  std::shared_ptr<SoundData> m_data;
};

class ISound {
 public:
  ISound() = default;
  virtual ~ISound() = default;
  ISound(const ISound&) = delete;
  ISound& operator=(const ISound&) = delete;

  virtual bool Init(platform::Window* window) = 0;
  virtual Sound CreateFromWave(const Wave& wave, uint32_t loopBegin = 0, uint32_t loopEnd = 0) = 0;
  virtual Sound CreateFromFile(const std::wstring& path, uint32_t loopBegin = 0,
                               uint32_t loopEnd = 0) = 0;
  // The sound CreateFromFile makes, from the file's wave decoded beforehand (for example on
  // a worker thread while other things load). An empty wave gives the empty handle.
  virtual Sound CreateFromDecodedFile(Wave wave, uint32_t loopBegin = 0, uint32_t loopEnd = 0) = 0;
  virtual void Release(uint32_t id) = 0;
  virtual bool Play(const Sound& sound, bool loop) = 0;
  virtual void Pause(const Sound& sound) = 0;
  virtual void SetPosition(const Sound& sound, uint64_t frame) = 0;
  virtual uint64_t GetPosition(const Sound& sound) = 0;
  virtual bool IsPlaying(const Sound& sound) = 0;
  virtual void SetVolume(const Sound& sound, double volume) = 0;
  virtual void SetSpeed(const Sound& sound, double speed) = 0;
  virtual double GetVolume(const Sound& sound) = 0;
  virtual double GetSpeed(const Sound& sound) = 0;
  virtual const Wave& GetWave(const Sound& sound) = 0;
  virtual bool SetReverb(const Sound& sound, bool on) = 0;
  virtual bool IsReverb(const Sound& sound) = 0;
  virtual bool SetReverbParameters(const Sound& sound, const ReverbParameters& parameters) = 0;
  virtual bool Set3DPosition(const Sound& sound, const Vec3& position, const Vec3& velocity,
                             double distanceScaler) = 0;
  virtual bool Set3D(const Sound& sound, bool on) = 0;
  virtual bool Get3D(const Sound& sound) = 0;
};

// Log line of a released sound: "サウンド (id: N) を破棄しました。".
std::wstring SoundReleasedMessage(uint32_t id);
