#pragma once
#include "audio/sound.h"

// UNFINISHED: the fallback playback service is not built yet; its start-up fails and every
// operation refuses.
class CSoundDirectSound : public ISound {
 public:
  bool Init(platform::Window*) override { return false; }
  Sound CreateFromWave(const Wave&, uint32_t = 0, uint32_t = 0) override { return Sound(); }
  Sound CreateFromFile(const std::wstring&, uint32_t = 0, uint32_t = 0) override {
    return Sound();
  }
  void Release(uint32_t) override {}
  bool Play(const Sound&, bool) override { return false; }
  void Pause(const Sound&) override {}
  void SetPosition(const Sound&, uint64_t) override {}
  uint64_t GetPosition(const Sound&) override { return 0; }
  bool IsPlaying(const Sound&) override { return false; }
  void SetVolume(const Sound&, double) override {}
  void SetSpeed(const Sound&, double) override {}
  double GetVolume(const Sound&) override { return 0.0; }
  double GetSpeed(const Sound&) override { return 0.0; }
  const Wave& GetWave(const Sound&) override { return m_empty; }
  bool SetReverb(const Sound&, bool) override { return false; }
  bool IsReverb(const Sound&) override { return false; }
  bool SetReverbParameters(const Sound&, const ReverbParameters&) override { return false; }
  bool Set3DPosition(const Sound&, const Vec3&, const Vec3&, double) override { return false; }
  bool Set3D(const Sound&, bool) override { return false; }
  bool Get3D(const Sound&) override { return false; }

 private:
  Wave m_empty;
};
