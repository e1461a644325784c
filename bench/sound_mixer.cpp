// Cost of the fallback sound service's mixer: one device period (1024 frames) with a number of
// looping buffers at their own rate (a plain copy with gain) or resampled (speed 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/sound_mixer.h"

namespace {

void BM_MixerRender(benchmark::State& state) {
  const int buffers = static_cast<int>(state.range(0));
  const bool resampled = state.range(1) != 0;
  SoundMixer mixer(44100);
  std::vector<int16_t> pcm(44100 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.01));
  }
  std::vector<std::unique_ptr<MixBuffer>> playing;
  for (int i = 0; i < buffers; ++i) {
    auto b = mixer.CreateBuffer(44100, static_cast<uint32_t>(pcm.size() * 2));
    b->Write(0, pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    b->SetVolume(-600);
    if (resampled) b->SetFrequency(66150);
    b->Play(true);
    playing.push_back(std::move(b));
  }
  std::vector<int16_t> out(1024 * 2);
  for (auto _ : state) {
    mixer.Render(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * buffers);
}
BENCHMARK(BM_MixerRender)->ArgsProduct({{1, 8, 32}, {0, 1}});

}  // namespace
