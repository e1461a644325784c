// The city-day scene's own CPU work per frame while the credits type and the title bursts
// (ticks 65000..76000): camera, colours, queueing the sky, stars, trails, five tiles with
// their ground and lights, the conveyor, the flare and the per-character texts, on the
// recording fake device with its per-draw calls replaced by plain returns, so the figure is
// the demo's and the services' work, not drawing. Heap allocations per frame are counted
// (goal: none once the glyphs of the texts are known; what remains are the fake device's own
// copies when the sprite batcher locks its buffers).
//
// With a display (xvfb-run), the frames per second of both city scenes on the real GL device
// at 640 x 480 are measured too (Mesa's software renderer here).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "app/engine.h"
#include "common/system.h"
#include "demo/city_generation.h"
#include "demo/demo_state.h"
#include "demo/field_generation.h"
#include "demo/scenes.h"
#include "graphics/font.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/primitive_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite.h"
#include "graphics/sprite_service.h"
#include "graphics/texture.h"
#include "graphics/texture_service.h"
#include "graphics/vertex.h"
#include "graphics/vertex_service.h"
#include "platform/debug_output.h"
#include "bench/quiet_device.h"
#include "platform/gpu_fake_device.h"
#include "platform/window.h"
#include "tests/support/demo_frame.h"
#include "tests/support/gl_engine.h"
#include "tests/support/stub_graphics.h"


namespace {

void ToRunDir() {
  if (!std::filesystem::exists("engine/shaders/d3d9/Basic3D.vs"))
    if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
}

bool Upload(VertexHandle& mesh, const std::vector<MeshVertex>& vertices) {
  mesh = Vertex::SpriteArrayBase(static_cast<int>(vertices.size() / 4));
  return GetEngine().m_vertex->WriteVertices(IdOf(mesh), vertices);
}

// What the two city scenes read, loaded and generated as the demo's loading does.
std::unique_ptr<DemoState> LoadCity(int width, int height) {
  auto state = std::make_unique<DemoState>(width, height, TextureHandle(),
                                           BeatClock(FontHandle(), FontHandle()));
  DemoState& s = *state;
  s.sun.m_lightColors = Image(L"data/Sun/lightPower.png");
  DemoAssets& a = s.assets;
  a.titleFont = Font::Create(50, 2);
  a.creditsFont = Font::Create(40, 1);
  a.skySphere = Vertex::Sphere(500);
  for (int i = 0; i < 4; ++i) a.flare[i] = Texture::FromFile(L"data/Sun/flare" + std::to_wstring(i) + L".png");
  a.mountainSkyImage = Image(L"data/Mountain/sky.png");
  a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);
  a.cloudMesh[0] = Vertex::FromCSV(L"data/Cloud/cloud0.csv");
  a.cloudMesh[1] = Vertex::FromCSV(L"data/Cloud/cloud1.csv");
  a.cloudMeshFar[0] = Vertex::FromCSV(L"data/Cloud/cloud0-far.csv");
  a.cloudMeshFar[1] = Vertex::FromCSV(L"data/Cloud/cloud1-far.csv");
  a.cloudTexture = Texture::FromFile(L"data/Cloud/cloud.png");
  a.star = Texture::FromFile(L"data/Field/star.png");
  FieldSources sources;
  std::vector<MeshVertex> stars;
  GenerateStarField(sources, stars);
  a.seaSkyImage = Image(L"data/Sea/sky.png");
  a.seaSky = Texture::FromImage(a.seaSkyImage);
  a.sea = Texture::FromFile(L"data/Sea/sea.png");
  a.seaHeight = Texture::ForVertexShader(L"data/Sea/height.png");
  a.seaNormal = Texture::FromFile(L"data/Sea/normal.png");
  a.cityGround = Vertex::FromCSV(L"data/City/ground.csv");
  a.cityGroundTexture = Texture::FromFile(L"data/City/ground.png");
  a.buildings = Texture::FromFile(L"data/City/buildings.png");
  a.cityLight = Texture::FromFile(L"data/City/light.png");
  a.cityTrail = Texture::FromFile(L"data/City/trail.png");
  city::CityMeshes meshes = city::GenerateCity();
  if (s.sun.m_lightColors.IsEmpty() || !Upload(a.starField, stars) ||
      !Upload(a.cityTrailMesh, city::MakeTrailVertices()) || !Upload(a.buildingMesh, meshes.buildings) ||
      !Upload(a.lightMesh, meshes.lights))
    return nullptr;
  Camera camera = *GetEngine().m_graphics->GetCamera();
  camera.farPlane = 2048;
  GetEngine().m_graphics->SetCamera(camera);
  return state;
}

void DrawFrame(DemoState& state, int tick, int previousTick) {
  DrawScene(state, test_support::FrameTimeAt(tick, previousTick));
  GetEngine().m_sprite->Flush();
}

// The engine's drawing services on the quiet fake device, with the city loaded.
class FakeCity {
 public:
  FakeCity() {
    if (engine.ok) state = LoadCity(1280, 720);
    ok = engine.ok && state;
  }
  // Declared first, so the city is released before the engine.
  bench_support::QuietEngine engine;
  bool ok = false;
  std::unique_ptr<DemoState> state;
};

// Frames 20 ticks apart (about 30 a second) through the credits and the title, round and
// round; the first pass, which meets every glyph the texts show, is not timed.
void BM_CityDayFrameWithTexts(benchmark::State& bm) {
  FakeCity c;
  if (!c.ok) return bm.SkipWithError("services or assets missing (run from build/run)");
  constexpr int kFirst = 65000, kLast = 76000, kStep = 20;
  int previous = kFirst - kStep;
  for (int t = kFirst; t <= kLast; t += kStep) {
    DrawFrame(*c.state, t, previous);
    previous = t;
  }
  int tick = kFirst;
  long frames = 0;
  const long before = bench_support::Allocations();
  for (auto _ : bm) {
    DrawFrame(*c.state, tick, previous);
    previous = tick;
    tick = tick + kStep > kLast ? kFirst : tick + kStep;
    ++frames;
  }
  bm.counters["allocations_per_frame"] =
      static_cast<double>(bench_support::Allocations() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_CityDayFrameWithTexts)->Unit(benchmark::kMicrosecond);

// Frames per second of a city scene on the real GL device at 640 x 480.
void BM_GlCityScene(benchmark::State& bm) {
  ToRunDir();
  platform::SetDebugOutputHook([](const std::string&) {});
  std::unique_ptr<platform::Window> window(test_support::OpenTestWindow(L"city", 640, 480));
  if (!window) return bm.SkipWithError("no GL device (run under a display)");
  std::unique_ptr<Engine> slot;
  g_engine = &slot;
  slot = std::make_unique<Engine>();
  slot->m_notifier = std::make_unique<test_support::ImmediateNotifier>();
  auto graphics = std::make_unique<CGraphicsD3D9>();
  CGraphicsD3D9* g = graphics.get();
  bool ok = graphics->Init(window.get(), 640, 480, 0, true, true);
  slot->m_graphics = std::move(graphics);
  g->SetSleepForTest([](int) {});
  ok = ok && slot->m_font->Init();
  auto* ws = const_cast<WindowState*>(slot->m_system->GetWindowState());
  ws->clientWidth = 640;
  ws->clientHeight = 480;
  std::unique_ptr<DemoState> state = ok ? LoadCity(640, 480) : nullptr;
  if (state) {
    const int first = static_cast<int>(bm.range(0));
    int tick = first, previous = first - 20;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : bm) {
      g->BeginScene();
      DrawFrame(*state, tick, previous);
      g->EndScene();
      Image shot;
      g->CaptureBackBuffer(&shot);  // waits for the frame to be drawn
      previous = tick;
      tick += 20;
    }
    // Wall time per frame is what the window would show: the renderer's threads do the work.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    bm.counters["fps"] = static_cast<double>(bm.iterations()) / seconds;
  } else {
    bm.SkipWithError("GL device or assets missing");
  }
  state.reset();
  slot.reset();
  g_engine = nullptr;
  platform::SetDebugOutputHook(nullptr);
}
// The rising city at the end of the morning, noon of the city day, and the night with the
// title.
BENCHMARK(BM_GlCityScene)->Arg(40600)->Arg(44000)->Arg(74000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
