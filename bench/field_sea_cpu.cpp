// The demo's own CPU work per frame in the night field (stars, shooting stars, land, grass,
// fading clouds, flare) and in the sea with the greetings (tiles, clouds drifting and
// recycling, flare, title, name and echo), on a device that draws nothing: the recording fake
// with its hot calls replaced by plain returns, the graphics service a stub. The figures are
// the scene code and the services it calls. Counters: heap allocations per frame (operator new
// is counted in this program), which should be 0 once the scene runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "app/engine.h"
#include "common/system.h"
#include "demo/demo_state.h"
#include "demo/field_generation.h"
#include "demo/greetings.h"
#include "demo/scenes.h"
#include "graphics/primitive_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture.h"
#include "graphics/texture_service.h"
#include "graphics/vertex.h"
#include "graphics/vertex_service.h"
#include "platform/debug_output.h"
#include "bench/quiet_device.h"
#include "platform/gpu_fake_device.h"
#include "tests/support/demo_frame.h"
#include "tests/support/stub_graphics.h"


namespace {

struct Scenes {
  Scenes() : engine(2048) {
    ok = engine.ok;
    if (!ok) return;
    state = std::make_unique<DemoState>(1280, 720, TextureHandle(), BeatClock(FontHandle(), FontHandle()));
    DemoAssets& a = state->assets;
    state->sun.m_lightColors = Image(L"data/Sun/lightPower.png");
    a.greetingsFont = Font::Create(40, 1);
    engine.slot->m_font->Prepare(a.greetingsFont, GreetingsText());
    a.skySphere = Vertex::Sphere(500);
    a.mountainSkyImage = Image(L"data/Mountain/sky.png");
    a.seaSkyImage = Image(L"data/Sea/sky.png");
    a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);
    a.cloudMesh[0] = Vertex::FromCSV(L"data/Cloud/cloud0.csv");
    a.cloudMesh[1] = Vertex::FromCSV(L"data/Cloud/cloud1.csv");
    a.cloudMeshFar[0] = Vertex::FromCSV(L"data/Cloud/cloud0-far.csv");
    a.cloudMeshFar[1] = Vertex::FromCSV(L"data/Cloud/cloud1-far.csv");
    a.starSphere = Vertex::Sphere(1520);
    a.starField = Vertex::SpriteArrayBase(kStarQuads);
    a.shootingStar = Vertex::SpriteArrayBase(kTrailQuads);
    for (int m = 0; m < 2; ++m) {
      a.grassMesh[m] = Vertex::SpriteArrayBase(kGrassQuads);
      a.grassNightMesh[m] = Vertex::SpriteArrayBase(kGrassQuads);
    }
    ok = !a.mountainSkyImage.IsEmpty() && !a.seaSkyImage.IsEmpty();
  }
  void Frame(int tick, int previous) {
    engine.slot->m_primitive->Clear();
    DrawScene(*state, test_support::FrameTimeAt(tick, previous));
    engine.slot->m_sprite->Flush();
  }
  // Declared first, so the demo's state is released before the engine.
  bench_support::QuietEngine engine;
  bool ok = false;
  std::unique_ptr<DemoState> state;
};

// Frames from `start` in steps of 20 ticks (a frame rate near the music's own), wrapping
// within the scene's bars so every frame is a frame of that scene.
void RunScene(benchmark::State& state, int start, int end) {
  Scenes s;
  if (!s.ok) return state.SkipWithError("services did not start (run from build/run)");
  int tick = start;
  for (int i = 0; i < 50; ++i, tick += 20) s.Frame(tick, tick - 20);  // warm-up
  long allocations = 0;
  for (auto _ : state) {
    if (tick >= end) tick = start;
    const long before = bench_support::Allocations();
    s.Frame(tick, tick - 20);
    allocations += bench_support::Allocations() - before;
    tick += 20;
  }
  state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}

void BM_NightFieldFrameCpu(benchmark::State& state) { RunScene(state, 21000, 25000); }
BENCHMARK(BM_NightFieldFrameCpu)->Unit(benchmark::kMicrosecond);

void BM_DayFieldFrameCpu(benchmark::State& state) { RunScene(state, 9000, 17000); }
BENCHMARK(BM_DayFieldFrameCpu)->Unit(benchmark::kMicrosecond);

void BM_SeaGreetingsFrameCpu(benchmark::State& state) { RunScene(state, 27000, 31800); }
BENCHMARK(BM_SeaGreetingsFrameCpu)->Unit(benchmark::kMicrosecond);

}  // namespace
