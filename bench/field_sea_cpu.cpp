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
#include "demo/timeline.h"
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
#include "tests/support/stub_graphics.h"

using bench_support::QuietDevice;

namespace {

struct Scenes {
  Scenes() {
    if (!std::filesystem::exists("engine/shaders/d3d9/Grass.vs"))
      if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
    platform::SetDebugOutputHook([](const std::string&) {});
    gpu::PresentParameters params;
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;
    device = std::make_unique<QuietDevice>(params);
    g_engine = &slot;
    slot = std::make_unique<Engine>();
    auto stub = std::make_unique<test_support::StubGraphics>();
    stub->camera.farPlane = 2048;
    slot->m_graphics = std::move(stub);
    slot->m_texture = std::make_unique<CTextureD3D9>();
    slot->m_shader = std::make_unique<CShaderD3D9>();
    slot->m_sprite = std::make_unique<CSpriteD3D9>();
    slot->m_vertex = std::make_unique<CVertex>();
    slot->m_primitive = std::make_unique<CPrimitive>();
    ok = slot->m_texture->Init(device.get(), false) && slot->m_shader->Init(device.get(), true) &&
         slot->m_sprite->Init(device.get()) && slot->m_vertex->Init(device.get()) &&
         slot->m_primitive->Init(device.get()) && slot->m_font->Init() &&
         gpu::Succeeded(device->BeginScene());
    if (!ok) return;
    auto* ws = const_cast<WindowState*>(slot->m_system->GetWindowState());
    ws->clientWidth = 1280;
    ws->clientHeight = 720;
    state = std::make_unique<DemoState>(1280, 720, TextureHandle(), BeatClock(FontHandle(), FontHandle()));
    DemoAssets& a = state->assets;
    state->sun.m_lightColors = Image(L"data/Sun/lightPower.png");
    a.greetingsFont = Font::Create(40, 1);
    slot->m_font->Prepare(a.greetingsFont, GreetingsText());
    a.skySphere = Vertex::Sphere(500);
    a.mountainSkyImage = Image(L"data/Mountain/sky.png");
    a.seaSkyImage = Image(L"data/Sea/sky.png");
    a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);
    a.cloudMesh[0] = Vertex::FromCSV(L"data/Cloud/cloud0.csv");
    a.cloudMesh[1] = Vertex::FromCSV(L"data/Cloud/cloud1.csv");
    a.starSphere = Vertex::Sphere(1520);
    a.starField = Vertex::SpriteArrayBase(kStarQuads);
    a.shootingStar = Vertex::SpriteArrayBase(kTrailQuads);
    for (int m = 0; m < 2; ++m) {
      a.grassMesh[m] = Vertex::SpriteArrayBase(kGrassQuads);
      a.grassNightMesh[m] = Vertex::SpriteArrayBase(kGrassQuads);
    }
    ok = !a.mountainSkyImage.IsEmpty() && !a.seaSkyImage.IsEmpty();
  }
  ~Scenes() {
    state.reset();
    slot.reset();
    g_engine = nullptr;
    device.reset();
    platform::SetDebugOutputHook(nullptr);
  }
  void Frame(int tick, int previous) {
    FrameTime time;
    time.tick = tick;
    time.bar = tick / 1000;
    time.barTick = tick % 1000;
    time.step = (tick - previous) / 6.0;
    const SceneId scene = SceneForBar(time.bar);
    state->sun.m_timeOfDay = TimeOfDayAt(scene, tick);
    double tilt = 0;
    if (SceneTilt(scene, tilt)) state->sun.m_tilt = tilt;
    slot->m_primitive->Clear();
    if (scene == SceneId::Sea)
      DrawSeaScene(*state, time);
    else
      DrawFieldScene(*state, time);
    slot->m_sprite->Flush();
  }
  bool ok = false;
  std::unique_ptr<QuietDevice> device;
  std::unique_ptr<Engine> slot;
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
