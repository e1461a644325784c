// The sound position as a clock at 60 frames per second, on both services' real-time outputs
// (OpenAL Soft's null backend and SDL's dummy driver where there is no sound card): a sound is
// played and its position read once per 1/60 s for 1000 frames, as the demo reads it. The
// counters: how many reads repeated the previous read's tick (75 frames at 44.1 kHz; goal 0)
// and how many went backwards (must be 0). Without the smoothing about one read in three
// repeats, since the devices count in steps of 1024 frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "audio/sound_directsound.h"
#include "audio/sound_xaudio2.h"

namespace {

constexpr uint64_t kTick = 75;
constexpr int kFrames = 1000;

template <class Service>
void ReadAt60Fps(benchmark::State& state, Service& service) {
  Wave w;
  w.samples.assign(30 * 44100, WaveSample{100, -100});
  Sound s = service.CreateFromWave(w);
  double repeated = 0, backwards = 0;
  for (auto _ : state) {
    service.SetPosition(s, 0);
    service.Play(s, false);
    auto next = std::chrono::steady_clock::now();
    uint64_t previous = service.GetPosition(s);
    for (int i = 0; i < kFrames; ++i) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      const uint64_t p = service.GetPosition(s);
      repeated += p / kTick == previous / kTick;
      backwards += p < previous;
      previous = p;
    }
    service.Pause(s);
  }
  state.counters["repeated_ticks_per_1000"] = repeated / static_cast<double>(state.iterations());
  state.counters["backwards_per_1000"] = backwards / static_cast<double>(state.iterations());
}

void BM_OpenALOutputAt60Fps(benchmark::State& state) {
  if (!std::getenv("ALSOFT_DRIVERS")) setenv("ALSOFT_DRIVERS", "null", 1);
  CSoundXAudio2 service(SoundDeviceKind::Output);
  if (!service.Init(nullptr)) return state.SkipWithError("no OpenAL output device");
  ReadAt60Fps(state, service);
}

void BM_SdlOutputAt60Fps(benchmark::State& state) {
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  CSoundDirectSound service;
  if (!service.Init(nullptr)) return state.SkipWithError("no SDL audio output");
  ReadAt60Fps(state, service);
}

BENCHMARK(BM_OpenALOutputAt60Fps)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlOutputAt60Fps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
