// Cost of one GetPosition call on a playing sound, on the offline device and on the output
// device (OpenAL Soft's null backend where there is no sound card). The demo calls it once a
// frame. A looping sound is measured too, since its query also tops up the queue.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "audio/sound_xaudio2.h"

namespace {

void Measure(benchmark::State& state, SoundDeviceKind kind, bool loop) {
  if (!std::getenv("ALSOFT_DRIVERS")) setenv("ALSOFT_DRIVERS", "null", 1);
  CSoundXAudio2 service(kind);
  if (!service.Init(nullptr)) {
    state.SkipWithError("no OpenAL device");
    return;
  }
  Wave w;
  w.samples.assign(60 * 44100, WaveSample{100, -100});
  Sound s = service.CreateFromWave(w);
  service.Play(s, loop);
  if (kind == SoundDeviceKind::Offline) service.RenderFrames(44100);
  uint64_t sum = 0;
  for (auto _ : state) {
    sum += service.GetPosition(s);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_GetPositionOffline(benchmark::State& state) { Measure(state, SoundDeviceKind::Offline, false); }
void BM_GetPositionOfflineLooping(benchmark::State& state) {
  Measure(state, SoundDeviceKind::Offline, true);
}
void BM_GetPositionOutput(benchmark::State& state) { Measure(state, SoundDeviceKind::Output, false); }

}  // namespace

BENCHMARK(BM_GetPositionOffline);
BENCHMARK(BM_GetPositionOfflineLooping);
BENCHMARK(BM_GetPositionOutput);
