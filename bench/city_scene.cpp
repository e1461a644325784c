// The city-day scene's own CPU work per frame while the credits type and the title bursts
// (ticks 65000..76000): camera, colours, queueing the sky, stars, trails, five tiles with
// their ground and lights, the conveyor, the flare and the per-character texts, on the
// recording fake device with its per-draw calls replaced by plain returns, so the figure is
// the demo's and the services' work, not drawing. Heap allocations per frame are counted
// (goal: none once the glyphs of the texts are known; what remains are the fake device's own
// copies when the sprite batcher locks its buffers).
//
// With a display (xvfb-run), the frames per second of both city scenes on the real GL device
// at 640 x 480 are measured too (Mesa's software renderer here), and the city-day frame against
// a plain OpenGL program that draws only its buildings (the five tiles of the generated city,
// textured, lit by the sun, back faces culled) in the same run, frames alternating, at 1280 x 720
// and at 1920 x 1080 (what a 1280 x 720 capture draws); PLUME_BENCH_RAW_SAMPLES=4 gives the
// plain program 4x multisampling. BM_CityCaptureAgainstSmoothedRaw compares them as a capture
// would: the city frame supersampled by 3/2 as captures draw it, the plain program with 4x
// multisampling, both at 1280 x 720.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

#include "app/engine.h"
#include "common/system.h"
#include "demo/city_generation.h"
#include "demo/city_scene.h"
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
#include "bench/raw_gl.h"
#include "platform/gpu_fake_device.h"
#include "platform/gpu_gl_device.h"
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

// The engine on the real GL device in a window of its own, with the city loaded.
class GlCity {
 public:
  GlCity(int width, int height) {
    ToRunDir();
    platform::SetDebugOutputHook([](const std::string&) {});
    window.reset(test_support::OpenTestWindow(L"city", width, height));
    if (!window) return;
    g_engine = &slot;
    slot = std::make_unique<Engine>();
    slot->m_notifier = std::make_unique<test_support::ImmediateNotifier>();
    auto owned = std::make_unique<CGraphicsD3D9>();
    graphics = owned.get();
    bool ok = owned->Init(window.get(), width, height, 0, true, true);
    slot->m_graphics = std::move(owned);
    graphics->SetSleepForTest([](int) {});
    ok = ok && slot->m_font->Init();
    if (!ok) return;
    auto* ws = const_cast<WindowState*>(slot->m_system->GetWindowState());
    ws->clientWidth = width;
    ws->clientHeight = height;
    state = LoadCity(width, height);
  }
  ~GlCity() {
    state.reset();
    slot.reset();
    g_engine = nullptr;
    platform::SetDebugOutputHook(nullptr);
  }
  GlCity(const GlCity&) = delete;
  GlCity& operator=(const GlCity&) = delete;
  bool Ok() const { return state != nullptr; }
  // One frame as the frame loop draws it, presented.
  void Frame(int tick, int previousTick) {
    graphics->BeginScene();
    DrawFrame(*state, tick, previousTick);
    graphics->EndScene();
  }

  std::unique_ptr<platform::Window> window;
  std::unique_ptr<Engine> slot;
  CGraphicsD3D9* graphics = nullptr;
  std::unique_ptr<DemoState> state;
};

// Frames per second of a city scene on the real GL device at 640 x 480.
void BM_GlCityScene(benchmark::State& bm) {
  GlCity city(640, 480);
  if (!city.Ok()) return bm.SkipWithError("GL device or assets missing (run from build/run under a display)");
  const int first = static_cast<int>(bm.range(0));
  int tick = first, previous = first - 20;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : bm) {
    city.Frame(tick, previous);
    Image shot;
    city.graphics->CaptureBackBuffer(&shot);  // waits for the frame to be drawn
    previous = tick;
    tick += 20;
  }
  // Wall time per frame is what the window would show: the renderer's threads do the work.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  bm.counters["fps"] = static_cast<double>(bm.iterations()) / seconds;
}
// The rising city at the end of the morning, noon of the city day, and the night with the
// title.
BENCHMARK(BM_GlCityScene)->Arg(40600)->Arg(44000)->Arg(74000)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- the city-day frame against a plain OpenGL program drawing its buildings ----

const char* kRawCityVertex = R"(#version 330 core
uniform mat4 u_viewProj;
uniform vec3 u_offset;
uniform vec3 u_sun;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;
out vec2 v_uv;
out float v_light;
void main() {
  gl_Position = u_viewProj * vec4(a_position + u_offset, 1.0);
  v_uv = a_tex0;
  v_light = 0.45 + 0.55 * max(dot(normalize(a_normal), u_sun), 0.0);
}
)";

const char* kRawCityFragment = R"(#version 330 core
uniform sampler2D u_buildings;
in vec2 v_uv;
in float v_light;
layout(location = 0) out vec4 o_color;
void main() {
  o_color = vec4(texture(u_buildings, v_uv).rgb * v_light, 1.0);
}
)";

struct RawCity {
  RawCity(int width, int height, const std::vector<MeshVertex>& buildings,
          int samples = bench_support::RawSamplesFromEnvironment())
      : gl("raw city", width, height, samples) {
    if (!gl.Ok()) return;
    program = bench_support::LinkProgram(kRawCityVertex, kRawCityFragment);
    if (!program) return;
    indexCount = bench_support::UploadQuads(buildings);
    if (!bench_support::UploadImage(Image(L"data/City/buildings.png"))) return;
    glUniform1i(glGetUniformLocation(program, "u_buildings"), 0);
    glUniform3f(glGetUniformLocation(program, "u_sun"), 0.5f, 0.7f, -0.5f);
    viewProjLoc = glGetUniformLocation(program, "u_viewProj");
    offsetLoc = glGetUniformLocation(program, "u_offset");
    // The blocks are closed: their back faces never show, and a plain program culls them.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(kFrontFace);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    glClearColor(0.5f, 0.6f, 0.8f, 1);
    aspect = double(width) / height;
    ok = true;
  }
  void SetView(const Camera& camera, const std::array<Vec3, 5>& places) {
    gl.MakeCurrent();
    float vp[16];
    bench_support::ViewProjection(camera, aspect, vp);
    glUniformMatrix4fv(viewProjLoc, 1, GL_FALSE, vp);
    tiles = places;
  }
  void Frame() {
    gl.MakeCurrent();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Vec3& p : tiles) {
      glUniform3f(offsetLoc, float(p.x), float(p.y), float(p.z));
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
    }
    gl.Swap();
  }
  // The generated blocks' outside faces wind clockwise as GL sees them (culling the other way
  // changes most of the picture; this way it matches the unculled one but for depth ties).
  static constexpr GLenum kFrontFace = GL_CW;
  bench_support::RawGlWindow gl;
  bool ok = false;
  GLuint program = 0;
  GLint viewProjLoc = -1, offsetLoc = -1;
  GLsizei indexCount = 0;
  std::array<Vec3, 5> tiles{};
  double aspect = 1;
};

// The city-day frame at `tick` on `city` against the raw buildings on `raw`, frames
// alternating, as counters of `bm`.
void AlternateCityAndRaw(benchmark::State& bm, GlCity& city, RawCity& raw, int tick) {
  using Clock = std::chrono::steady_clock;
  double seconds[2] = {}, cpu[2] = {};
  for (auto _ : bm) {
    auto t0 = Clock::now();
    double c0 = bench_support::ProcessCpuSeconds();
    city.Frame(tick, tick);
    seconds[0] += std::chrono::duration<double>(Clock::now() - t0).count();
    cpu[0] += bench_support::ProcessCpuSeconds() - c0;
    t0 = Clock::now();
    c0 = bench_support::ProcessCpuSeconds();
    raw.Frame();
    seconds[1] += std::chrono::duration<double>(Clock::now() - t0).count();
    cpu[1] += bench_support::ProcessCpuSeconds() - c0;
  }
  const double n = double(bm.iterations());
  bm.counters["fps_city"] = n / seconds[0];
  bm.counters["fps_raw"] = n / seconds[1];
  bm.counters["city_over_raw"] = seconds[1] / seconds[0];
  bm.counters["cpu_ms_city"] = 1000 * cpu[0] / n;
  bm.counters["cpu_ms_raw"] = 1000 * cpu[1] / n;
}

// Sets up the city frame and the raw buildings from the same camera (the city frame's at
// `tick`); false, with the benchmark skipped, when either cannot start.
bool StartCityAndRaw(benchmark::State& bm, GlCity& city, std::unique_ptr<RawCity>& raw,
                     int width, int height, int samples, int tick) {
  if (!city.Ok()) {
    bm.SkipWithError("GL device or assets missing (run from build/run under a display)");
    return false;
  }
  city.Frame(tick, tick - 20);  // warm-up; sets the camera
  std::array<Vec3, 5> places;
  const auto& points = city.state->conveyor.Points();
  for (size_t i = 0; i < places.size(); ++i) places[i] = CityTilePosition(points[i].x, points[i].z);
  raw = std::make_unique<RawCity>(width, height, city::GenerateCity().buildings, samples);
  if (!raw->ok) {
    bm.SkipWithError("the raw GL program did not start");
    return false;
  }
  if (samples > 1 && !raw->gl.multisampled) {
    bm.SkipWithError("the raw GL program could not make its multisampled buffers");
    return false;
  }
  raw->SetView(*city.graphics->GetCamera(), places);
  raw->Frame();
  return true;
}

// Frames per second of the city-day frame (five tiles of buildings nearest first, their ground,
// sky, stars, trails, the corner lights, the flare) against the raw buildings, alternating.
void BM_CityAgainstRawBuildings(benchmark::State& bm) {
  const int width = static_cast<int>(bm.range(0)), height = width * 9 / 16;
  const int tick = static_cast<int>(bm.range(1));
  GlCity city(width, height);
  std::unique_ptr<RawCity> raw;
  if (!StartCityAndRaw(bm, city, raw, width, height, bench_support::RawSamplesFromEnvironment(),
                       tick))
    return;
  AlternateCityAndRaw(bm, city, *raw, tick);
}
// Noon of the city day.
BENCHMARK(BM_CityAgainstRawBuildings)
    ->ArgNames({"width", "tick"})
    ->Args({1280, 44000})
    ->Args({1920, 44000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

// The same at a capture's scale, smoothed both ways: the city frame as a 1280 x 720 capture
// draws it (the device's own 3/2 supersampling, as captures set it) against the raw buildings
// with 4x multisampling, the plain way for such a program, at 1280 x 720. The frames of one
// run alternate, so a machine whose speed drifts between runs gives both the same share of it.
void BM_CityCaptureAgainstSmoothedRaw(benchmark::State& bm) {
  const int tick = static_cast<int>(bm.range(0));
  const gpu::OwnAntialiasing before = gpu::GetOwnAntialiasing();
  gpu::SetOwnAntialiasing(gpu::OwnAntialiasing::Supersample3x3Per2x2);
  {
    GlCity city(1280, 720);
    std::unique_ptr<RawCity> raw;
    if (StartCityAndRaw(bm, city, raw, 1280, 720, 4, tick)) AlternateCityAndRaw(bm, city, *raw, tick);
  }
  gpu::SetOwnAntialiasing(before);
}
// Noon, dusk and night of the city day.
BENCHMARK(BM_CityCaptureAgainstSmoothedRaw)
    ->ArgNames({"tick"})
    ->Args({44000})
    ->Args({52000})
    ->Args({62000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

}  // namespace
