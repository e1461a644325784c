// The demo's own work per frame: every scene drawn frame after frame on a device that does no
// drawing (the recording fake with its hot calls replaced by plain returns, as in
// graphics_services.cpp), after the real loading of every asset. The figures are the CPU time
// of the scene code and of the engine services it calls, and the heap allocations a frame makes
// once the first frames have run (the goal is none).
//
// The harness runs any scene: the benchmarks below pick a tick inside each, and each scene's
// owner can add a tick that exercises the part they change.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "app/engine.h"
#include "audio/sound_xaudio2.h"
#include "demo/background_decoder.h"
#include "demo/beat_clock.h"
#include "demo/demo_state.h"
#include "demo/loading.h"
#include "demo/overlays.h"
#include "demo/scenes.h"
#include "graphics/font_service.h"
#include "graphics/primitive_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "graphics/vertex_service.h"
#include "platform/debug_output.h"
#include "bench/quiet_device.h"
#include "platform/gpu_fake_device.h"
#include "tests/support/demo_frame.h"
#include "tests/support/stub_graphics.h"


namespace {

// The engine on the quiet device with the services a demo frame uses, the sound on the
// offline device, and the demo loaded as a run loads it.
class DemoOnFakeDevice {
  // Declared first, so the demo's state is released before the engine.
  bench_support::QuietEngine m_engine;

 public:
  DemoOnFakeDevice() {
    Engine& e = *m_engine.slot;
    e.m_sound = std::make_unique<CSoundXAudio2>(SoundDeviceKind::Offline);
    ok = m_engine.ok && e.m_sound->Init(nullptr);
    if (!ok) return;
    state = std::make_unique<DemoState>(1280, 720, TextureHandle(),
                                        BeatClock(Font::Create(32, 1), Font::Create(15, 1)));
    std::unique_ptr<BackgroundDecoder> decoder = StartDecodingAssets();
    std::future<GeneratedGeometry> geometry = StartGeneratingGeometry(*decoder);
    ok = LoadDemoAssets(*state, *decoder, geometry) == LoadResult::Loaded;
  }
  // One frame at tick T as the frame loop runs it, less the sound and the present: the scene,
  // the fade, the clock and the info panel, then the 2D batch and the 3D queue emptied as the
  // end and start of a frame do.
  void Frame(int32_t tick, int32_t previousTick) {
    const FrameTime time = test_support::FrameTimeAt(tick, previousTick);
    DrawScene(*state, time);
    DrawFadeOverlay(time.bar, time.barTick, state->width, state->height);
    m_info.Run(state->clock);
    m_engine.slot->m_sprite->Flush();
    m_engine.slot->m_primitive->Clear();
  }

  bool ok = false;
  std::unique_ptr<DemoState> state;

 private:
  InfoOverlay m_info;
};

// Frames of one scene from tick `from`, about ten ticks apart as at 60 frames per second.
void RunScene(benchmark::State& bench, int32_t from, bool infoShown) {
  DemoOnFakeDevice demo;
  if (!demo.ok) return bench.SkipWithError("the demo did not load (run from build/run)");
  demo.state->clock.m_showInfo = infoShown;
  int32_t tick = from, previous = from;
  // The first frames fill glyph atlases, shader caches and batch capacities.
  for (int i = 0; i < 30; ++i, previous = tick, tick += 10) demo.Frame(tick, previous);
  const long before = bench_support::Allocations();
  for (auto _ : bench) {
    demo.Frame(tick, previous);
    previous = tick;
    tick += 10;
    if (tick > from + 900) tick = previous = from + 300;  // stay inside the scene
  }
  bench.counters["allocations_per_frame"] =
      static_cast<double>(bench_support::Allocations() - before) / static_cast<double>(bench.iterations());
}

void BM_MountainFrame(benchmark::State& s) { RunScene(s, 2000, false); }
void BM_MountainFrameWithInfo(benchmark::State& s) { RunScene(s, 2000, true); }
void BM_FieldDayFrame(benchmark::State& s) { RunScene(s, 12000, false); }
void BM_FieldNightFrame(benchmark::State& s) { RunScene(s, 22000, false); }
void BM_SeaFrame(benchmark::State& s) { RunScene(s, 28000, false); }
void BM_CityMorningFrame(benchmark::State& s) { RunScene(s, 39500, false); }
void BM_CityDayFrame(benchmark::State& s) { RunScene(s, 66000, false); }

BENCHMARK(BM_MountainFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MountainFrameWithInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldDayFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldNightFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeaFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CityMorningFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CityDayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
