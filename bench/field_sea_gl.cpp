// The field and the sea on the real OpenGL device (run under a display, e.g. xvfb-run, from
// build/run). Three benchmarks:
// - BM_FieldAgainstRawGrass: frames per second of the whole field frame (sky, night sky, land,
//   butterflies, grass, clouds, flare) against a plain OpenGL program that draws only the
//   grass load (the two 30000-quad meshes, alpha-tested, with a simple lit program) in the same
//   run, frames alternating so that a machine shared with other work slows both alike. The
//   field frame runs once with the grass as the scene stores it (nearest first, before the land)
//   and once with the tufts in the order they are generated; the fragments that reach the
//   fragment stage and those kept are counted per pixel for both. It runs again without the
//   grass, the clouds, the land and the sky's dome in turn, to show what each costs within
//   the frame (the land mostly lies behind the grass). To see whether the engine's
//   way of drawing costs the raw program anything, PLUME_BENCH_RAW_CHUNKS=1 draws the raw grass
//   as the engine does (16-bit chunks of 16384 quads from a base vertex) and
//   PLUME_BENCH_RAW_FBO=1 draws it into a framebuffer object copied to the window at the end;
//   PLUME_BENCH_RAW_SAMPLES=4 draws it with 4x multisampling, the plain way for such a program
//   to smooth its edges (compare with a capture, which draws 3/2 larger and filters down; the
//   multisampled buffers are a framebuffer object copied to the window, so it ignores _FBO).
//   PLUME_BENCH_ONLY=N draws only one kind of frame (0..5 the field kinds, 6 the raw grass) and
//   PLUME_BENCH_ITERATIONS=N sets the count, for a profiler.
// - BM_RawGrassAlone: the same raw program alone in its process (see there).
// - BM_SeaFrame: frames per second of the sea with the greetings.
// - BM_FieldSeaStills: with PLUME_FIELD_STILLS=DIR, writes the scenes at the ticks asked for
//   in PLUME_FIELD_TICKS (comma-separated) as PNGs, drawn as the run draws them.
// Arguments: window width (640 x 480, else 16 : 9; 1920 x 1080 is what a 1280 x 720 capture
// draws, supersampled by 3/2), and for the field the tick.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "common/system.h"
#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/demo_state.h"
#include "demo/field_generation.h"
#include "demo/greetings.h"
#include "demo/scenes.h"
#include "demo/terrain.h"
#include "graphics/graphics.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "image/image.h"
#include "platform/debug_output.h"
#include "platform/gpu_gl_device.h"
#include "platform/window.h"
#include "bench/raw_gl.h"
#include "tests/support/demo_frame.h"
#include "tests/support/gl_engine.h"
#include "tests/support/png_writer.h"

namespace {

void EnterRunDirectory() {
  if (!std::filesystem::exists("data/Field/grass.png"))
    if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
}

Vec3 ToVec3(const double p[3]) { return Vec3{p[0], p[1], p[2]}; }

// ---- the engine side: the field's and the sea's assets loaded as the demo loads them ----

struct EngineSide {
  EngineSide(int width, int height) {
    platform::SetDebugOutputHook([](const std::string&) {});
    gpu::SetUnpacedPresents(true);
    window.reset(test_support::OpenTestWindow(L"", width, height));
    if (!window) return;
    g_engine = &slot;
    slot = std::make_unique<Engine>();
    slot->m_notifier = std::make_unique<test_support::ImmediateNotifier>();
    auto g = std::make_unique<CGraphicsD3D9>();
    graphics = g.get();
    ok = g->Init(window.get(), width, height, 0, true, true);
    slot->m_graphics = std::move(g);
    ok = ok && slot->m_font->Init();
    if (!ok) return;
    auto* ws = const_cast<WindowState*>(slot->m_system->GetWindowState());
    ws->clientWidth = width;
    ws->clientHeight = height;
    state = std::make_unique<DemoState>(width, height, TextureHandle(), BeatClock(FontHandle(), FontHandle()));
    DemoState& s = *state;
    DemoAssets& a = s.assets;
    s.sun.m_lightColors = Image(L"data/Sun/lightPower.png");
    a.greetingsFont = Font::Create(40, 1);
    slot->m_font->Prepare(a.greetingsFont, GreetingsText());
    a.skySphere = Vertex::Sphere(500);
    for (int i = 0; i < 4; ++i) a.flare[i] = Texture::FromFile(L"data/Sun/flare" + std::to_wstring(i) + L".png");
    a.mountainHeightImage = Image(L"data/Mountain/height.png");
    a.mountainHeight = Texture::ForVertexShader(L"data/Mountain/height.png");
    a.mountainSkyImage = Image(L"data/Mountain/sky.png");
    a.mountainSky = Texture::FromImage(a.mountainSkyImage);
    a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);
    a.terrainGridCoarse = CoarseTerrainGrid();
    a.cloudMesh[0] = Vertex::FromCSV(L"data/Cloud/cloud0.csv");
    a.cloudMesh[1] = Vertex::FromCSV(L"data/Cloud/cloud1.csv");
    a.cloudMeshFar[0] = Vertex::FromCSV(L"data/Cloud/cloud0-far.csv");
    a.cloudMeshFar[1] = Vertex::FromCSV(L"data/Cloud/cloud1-far.csv");
    a.cloudTexture = Texture::FromFile(L"data/Cloud/cloud.png");
    a.starSphere = Vertex::Sphere(1520);
    a.starSky = Texture::FromFile(L"data/Field/starsky.png");
    a.star = Texture::FromFile(L"data/Field/star.png");
    a.fieldNormalImage = Image(L"data/Field/normal.png");
    a.fieldNormal = Texture::FromImage(a.fieldNormalImage);
    a.grass = Texture::FromFile(L"data/Field/grass.png");
    a.fieldGround = Texture::FromFile(L"data/Field/ground.png");
    FieldSources sources;
    std::vector<MeshVertex> v;
    GenerateStarField(sources, v);
    ok = Upload(a.starField, kStarQuads, v);
    GenerateShootingStarTrail(sources, v);
    ok = ok && Upload(a.shootingStar, kTrailQuads, v);
    for (std::vector<MeshVertex>& mesh : grass) GenerateGrass(sources, a.mountainHeightImage, a.fieldNormalImage, mesh);
    std::vector<MeshVertex> dayOrder[2] = {grass[0], grass[1]}, nightOrder[2] = {grass[0], grass[1]};
    OrderGrassTufts(dayOrder[0], dayOrder[1], GrassOrder::Day);
    OrderGrassTufts(nightOrder[0], nightOrder[1], GrassOrder::Night);
    for (int m = 0; m < 2; ++m) {
      ok = ok && Upload(a.grassMesh[m], kGrassQuads, dayOrder[m]);
      ok = ok && Upload(a.grassNightMesh[m], kGrassQuads, nightOrder[m]);
      ok = ok && Upload(generated[m], kGrassQuads, grass[m]);
      day[m] = a.grassMesh[m];
      night[m] = a.grassNightMesh[m];
    }
    const WingCorners wings = ButterflyWings();
    Vec3 left[4], right[4];
    for (int i = 0; i < 4; ++i) {
      left[i] = ToVec3(wings.left[i]);
      right[i] = ToVec3(wings.right[i]);
    }
    a.wingLeft = Vertex::Plane(left);
    a.wingRight = Vertex::Plane(right);
    a.butterfly = Texture::FromFile(L"data/Field/butterfly.png");
    s.butterflies = GenerateButterflies(sources);
    a.seaSkyImage = Image(L"data/Sea/sky.png");
    a.seaSky = Texture::FromImage(a.seaSkyImage);
    a.sea = Texture::FromFile(L"data/Sea/sea.png");
    a.seaHeight = Texture::ForVertexShader(L"data/Sea/height.png");
    a.seaNormal = Texture::FromFile(L"data/Sea/normal.png");
    ok = ok && !a.mountainSkyImage.IsEmpty() && !a.seaSkyImage.IsEmpty() && a.mountainHeight;
    Camera camera = *graphics->GetCamera();
    camera.farPlane = 2048;
    graphics->SetCamera(camera);
  }
  ~EngineSide() {
    state.reset();
    for (int m = 0; m < 2; ++m) generated[m] = day[m] = night[m] = VertexHandle();
    parkedGrid[0] = parkedGrid[1] = parkedSky = VertexHandle();
    slot.reset();
    g_engine = nullptr;
    window.reset();
    platform::SetDebugOutputHook(nullptr);
  }
  static bool Upload(VertexHandle& mesh, int quads, const std::vector<MeshVertex>& vertices) {
    mesh = Vertex::SpriteArrayBase(quads);
    return GetEngine().m_vertex->WriteVertices(IdOf(mesh), vertices);
  }
  // One frame of the scene the timeline picks for `tick`, as the frame loop draws it.
  void Frame(int tick, int previousTick) {
    graphics->BeginScene();
    DrawScene(*state, test_support::FrameTimeAt(tick, previousTick));
  }
  // Which grass the scene draws: 0 as stored (nearest first for each half's camera), 1 the
  // tufts in their generated order, 2 none (the null mesh), to see what the grass costs.
  void UseGrass(int which) {
    DemoAssets& a = state->assets;
    for (int m = 0; m < 2; ++m) {
      a.grassMesh[m] = which == 0 ? day[m] : which == 1 ? generated[m] : VertexHandle();
      a.grassNightMesh[m] = which == 0 ? night[m] : which == 1 ? generated[m] : VertexHandle();
    }
  }
  // Takes the clouds away (or gives them back), to see what they cost.
  void UseClouds(bool use) {
    if (!use && !state->clouds.mountain.empty()) parkedClouds.swap(state->clouds.mountain);
    if (use && state->clouds.mountain.empty()) parkedClouds.swap(state->clouds.mountain);
  }
  // Takes the land's grids or the sky's dome away (or gives them back): the scene then draws
  // the null mesh in their place.
  void UseLand(bool use) {
    Park(use, state->assets.terrainGrid, parkedGrid[0]);
    Park(use, state->assets.terrainGridCoarse, parkedGrid[1]);
  }
  void UseSky(bool use) { Park(use, state->assets.skySphere, parkedSky); }
  static void Park(bool use, VertexHandle& slot, VertexHandle& parked) {
    if (use != static_cast<bool>(slot)) std::swap(slot, parked);
  }
  bool ok = false;
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<Engine> slot;
  CGraphicsD3D9* graphics = nullptr;
  std::unique_ptr<DemoState> state;
  std::vector<MeshVertex> grass[2];
  VertexHandle generated[2], day[2], night[2];
  CloudSet parkedClouds;
  VertexHandle parkedGrid[2], parkedSky;
};

// ---- the raw OpenGL side: the grass load alone ----------------------------------------

const char* kRawVertex = R"(#version 330 core
uniform mat4 u_viewProj;
uniform vec3 u_sun;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;
out vec2 v_uv;
out vec3 v_light;
void main() {
  gl_Position = u_viewProj * vec4(a_position, 1.0);
  v_uv = a_tex0;
  float diffuse = clamp((dot(a_normal, u_sun) + 0.45) / 1.45, 0.0, 1.0);
  v_light = vec3(0.45) + vec3(0.9, 0.85, 0.6) * diffuse * (1.0 - 0.5 * a_tex0.y);
}
)";

const char* kRawFragment = R"(#version 330 core
uniform sampler2D u_grass;
in vec2 v_uv;
in vec3 v_light;
layout(location = 0) out vec4 o_color;
void main() {
  vec4 t = texture(u_grass, v_uv);
  if (t.a < 0.5) discard;
  o_color = vec4(t.rgb * v_light, 1.0);
}
)";

struct RawGrass {
  // The grass meshes' vertices exactly as generated (no ordering: a plain program).
  RawGrass(int width, int height, const std::vector<MeshVertex> (&grass)[2])
      : gl("raw grass", width, height) {
    if (!gl.Ok()) return;
    program = bench_support::LinkProgram(kRawVertex, kRawFragment);
    if (!program) return;
    std::vector<MeshVertex> all = grass[0];
    all.insert(all.end(), grass[1].begin(), grass[1].end());
    indexCount = bench_support::UploadQuads(all);
    quadsPerMesh[0] = GLint(grass[0].size() / 4);
    quadsPerMesh[1] = GLint(grass[1].size() / 4);
    if (const char* chunks = std::getenv("PLUME_BENCH_RAW_CHUNKS"); chunks && *chunks == '1') {
      // The engine's way of drawing a mesh of more than 16384 quads: one stored 16-bit pattern
      // of 16384 quads drawn again from each chunk's base vertex.
      std::vector<uint16_t> pattern;
      for (uint32_t q = 0; q < 16384; ++q)
        for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) pattern.push_back(uint16_t(4 * q + k));
      glGenBuffers(1, &chunkIndices);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, chunkIndices);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(pattern.size() * 2), pattern.data(), GL_STATIC_DRAW);
    }
    if (!bench_support::UploadImage(Image(L"data/Field/grass.png"))) return;
    glUniform1i(glGetUniformLocation(program, "u_grass"), 0);
    glUniform3f(glGetUniformLocation(program, "u_sun"), 0.0f, 0.54f, -0.84f);
    viewProjLoc = glGetUniformLocation(program, "u_viewProj");
    // (Multisampled, it draws into such a framebuffer object already.)
    if (const char* fbo = std::getenv("PLUME_BENCH_RAW_FBO"); fbo && *fbo == '1' && !gl.multisampled) {
      // Drawn into a framebuffer object of its own (RGBA8 colour, 24-bit depth with stencil)
      // and copied to the window at the end, as the engine's device does.
      GLuint rb[2];
      glGenRenderbuffers(2, rb);
      glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
      glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
      glGenFramebuffers(1, &target);
      glBindFramebuffer(GL_FRAMEBUFFER, target);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
    }
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    glClearColor(0.5f, 0.6f, 0.8f, 1);
    aspect = double(width) / height;
    w = width;
    h = height;
    ok = true;
  }
  void SetCamera(const Camera& camera) {
    gl.MakeCurrent();
    float vp[16];
    bench_support::ViewProjection(camera, aspect, vp);
    glUniformMatrix4fv(viewProjLoc, 1, GL_FALSE, vp);
  }
  void Frame() {
    gl.MakeCurrent();
    if (!query) glGenQueries(1, &query);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    if (chunkIndices) {
      GLint base = 0;
      for (GLint quads : quadsPerMesh) {
        for (GLint first = 0; first < quads; first += 16384)
          glDrawElementsBaseVertex(GL_TRIANGLES, std::min(16384, quads - first) * 6, GL_UNSIGNED_SHORT,
                                   nullptr, base + 4 * first);
        base += 4 * quads;
      }
    } else {
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    if (target) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, target);
    }
    gl.Swap();
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    fragments += double(count);
  }
  GLuint query = 0;
  double fragments = 0;
  bench_support::RawGlWindow gl;
  bool ok = false;
  GLuint program = 0;
  GLint viewProjLoc = -1;
  GLsizei indexCount = 0;
  GLint quadsPerMesh[2] = {0, 0};
  GLuint chunkIndices = 0;  // set: drawn the engine's chunked way (PLUME_BENCH_RAW_CHUNKS=1)
  GLuint target = 0;  // set: drawn into an FBO and copied to the window (PLUME_BENCH_RAW_FBO=1)
  int w = 0, h = 0;   // the window's size, for that copy
  double aspect = 1;
};

// PLUME_BENCH_ITERATIONS overrides a benchmark's fixed count (longer runs for a profiler).
int IterationsOr(int fallback) {
  const char* n = std::getenv("PLUME_BENCH_ITERATIONS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : fallback;
}

void BM_FieldAgainstRawGrass(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width == 640 ? 480 : width * 9 / 16;
  const int tick = static_cast<int>(state.range(1));
  EnterRunDirectory();
  EngineSide engine(width, height);
  if (!engine.ok) return state.SkipWithError("no GL device or no assets (run from build/run under a display)");
  RawGrass raw(width, height, engine.grass);
  if (!raw.ok) return state.SkipWithError("the raw GL program did not start");
  gpu::Device* device = engine.graphics->GetDevice();
  using Clock = std::chrono::steady_clock;
  // Field frames: 0 as the run draws them, 1 with the grass in generated order, 2 without
  // grass, 3 without clouds, 4 without the land, 5 without the sky's dome; then the raw grass.
  constexpr int kKinds = 6;
  double seconds[kKinds + 1] = {}, shaded[kKinds] = {}, kept[kKinds] = {}, cpu[kKinds + 1] = {};
  bool counted = true;
  engine.Frame(tick, tick - 6);  // warm-up; sets the camera
  engine.graphics->EndScene();
  raw.SetCamera(*engine.graphics->GetCamera());
  raw.Frame();
  // PLUME_BENCH_ONLY=N draws only kind N (0..5 field kinds, 6 the raw grass), for profiling.
  const char* only = std::getenv("PLUME_BENCH_ONLY");
  const int onlyKind = only && *only ? std::atoi(only) : -1;
  for (auto _ : state) {
    for (int k = 0; k < kKinds; ++k) {
      if (onlyKind >= 0 && k != onlyKind) continue;
      engine.UseGrass(k == 1 ? 1 : k == 2 ? 2 : 0);
      engine.UseClouds(k != 3);
      engine.UseLand(k != 4);
      engine.UseSky(k != 5);
      auto t0 = Clock::now();
      const double c0 = bench_support::ProcessCpuSeconds();
      counted = gpu::GlBeginFragmentCount(device) && counted;
      engine.Frame(tick, tick);
      uint64_t s = 0, w = 0;
      counted = gpu::GlEndFragmentCount(device, s, w) && counted;
      engine.graphics->EndScene();
      seconds[k] += std::chrono::duration<double>(Clock::now() - t0).count();
      cpu[k] += bench_support::ProcessCpuSeconds() - c0;
      shaded[k] += double(s);
      kept[k] += double(w);
    }
    if (onlyKind >= 0 && onlyKind != kKinds) continue;
    auto t0 = Clock::now();
    const double c0 = bench_support::ProcessCpuSeconds();
    raw.Frame();
    seconds[kKinds] += std::chrono::duration<double>(Clock::now() - t0).count();
    cpu[kKinds] += bench_support::ProcessCpuSeconds() - c0;
  }
  engine.UseGrass(0);
  engine.UseClouds(true);
  engine.UseLand(true);
  engine.UseSky(true);
  const double n = double(state.iterations()), pixels = double(width) * height;
  state.counters["fps_field"] = n / seconds[0];
  state.counters["fps_field_generated_order"] = n / seconds[1];
  state.counters["fps_field_no_grass"] = n / seconds[2];
  state.counters["fps_field_no_clouds"] = n / seconds[3];
  state.counters["fps_field_no_land"] = n / seconds[4];
  state.counters["fps_field_no_sky"] = n / seconds[5];
  state.counters["fps_raw_grass"] = n / seconds[kKinds];
  state.counters["field_over_raw"] = seconds[kKinds] / seconds[0];
  // The work done on all threads per frame: steadier than the wall clock on a machine shared
  // with other work, though it does not show time lost waiting.
  state.counters["cpu_ms_field"] = 1000 * cpu[0] / n;
  state.counters["cpu_ms_field_no_grass"] = 1000 * cpu[2] / n;
  state.counters["cpu_ms_field_no_clouds"] = 1000 * cpu[3] / n;
  state.counters["cpu_ms_field_no_land"] = 1000 * cpu[4] / n;
  state.counters["cpu_ms_field_no_sky"] = 1000 * cpu[5] / n;
  state.counters["cpu_ms_raw_grass"] = 1000 * cpu[kKinds] / n;
  state.counters["field_over_raw_cpu"] = cpu[kKinds] / cpu[0];
  state.counters["frags_per_px_raw"] = raw.fragments / (n + 1) / pixels;
  if (counted) {
    state.counters["frags_per_px"] = shaded[0] / n / pixels;
    state.counters["frags_per_px_generated"] = shaded[1] / n / pixels;
    state.counters["frags_per_px_no_grass"] = shaded[2] / n / pixels;
    state.counters["kept_per_px"] = kept[0] / n / pixels;
    state.counters["kept_per_px_generated"] = kept[1] / n / pixels;
  }
}
BENCHMARK(BM_FieldAgainstRawGrass)
    ->ArgNames({"width", "tick"})
    ->ArgsProduct({{640, 1280}, {12000, 19000}})
    ->Args({1920, 12000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(IterationsOr(4));

// The raw grass program alone in its process: no engine, no assets but the grass's own images,
// so the process's heap is small. glibc then hands freed memory back to the kernel as soon as
// the software rasterizer frees its per-draw storage and faults it in again at the next draw;
// PLUME_BENCH_KEEP_FREED=1 makes the same setting the program makes first thing in main
// (keep up to 256 MiB freed, take blocks up to 32 MiB from the heap, one heap for every thread)
// to show what that costs.
void BM_RawGrassAlone(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width == 640 ? 480 : width * 9 / 16;
  EnterRunDirectory();
  if (const char* keep = std::getenv("PLUME_BENCH_KEEP_FREED"); keep && *keep == '1') {
    gpu::KeepFreedMemoryForTheDriver();
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return state.SkipWithError("no video (run under a display)");
  std::vector<MeshVertex> grass[2];
  {
    FieldSources sources;
    std::vector<MeshVertex> skipped;
    GenerateStarField(sources, skipped);  // the grass comes after these in the sources
    GenerateShootingStarTrail(sources, skipped);
    const Image heightImage(L"data/Mountain/height.png"), normalImage(L"data/Field/normal.png");
    if (heightImage.IsEmpty() || normalImage.IsEmpty()) return state.SkipWithError("no field images");
    for (std::vector<MeshVertex>& mesh : grass) GenerateGrass(sources, heightImage, normalImage, mesh);
  }
  {
    RawGrass raw(width, height, grass);
    if (!raw.ok) return state.SkipWithError("the raw GL program did not start");
    Camera camera;
    camera.farPlane = 2048;
    FieldDayCamera(camera, 12000);
    raw.SetCamera(camera);
    raw.Frame();
    double cpu = 0;
    for (auto _ : state) {
      const double c0 = bench_support::ProcessCpuSeconds();
      raw.Frame();
      cpu += bench_support::ProcessCpuSeconds() - c0;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_RawGrassAlone)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(IterationsOr(8));

void BM_SeaFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  EnterRunDirectory();
  EngineSide engine(width, width == 640 ? 480 : width * 9 / 16);
  if (!engine.ok) return state.SkipWithError("no GL device or no assets (run from build/run under a display)");
  int tick = 27300;
  engine.Frame(tick, tick - 6);
  engine.graphics->EndScene();
  for (auto _ : state) {
    engine.Frame(tick + 6, tick);
    engine.graphics->EndScene();
    tick += 6;
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeaFrame)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// Stills of the field and the sea, drawn in order of tick from the field's first bar, with
// every frame between them run on a 30-per-second beat (at 44100 Hz, about 19.4 ticks) so the
// butterflies and the sea clouds have moved as in a run; only the asked ticks are read back.
void BM_FieldSeaStills(benchmark::State& state) {
  const char* dir = std::getenv("PLUME_FIELD_STILLS");
  const char* list = std::getenv("PLUME_FIELD_TICKS");
  if (!dir || !list) return state.SkipWithError("set PLUME_FIELD_STILLS=DIR and PLUME_FIELD_TICKS=T1,T2,...");
  const int width = static_cast<int>(state.range(0));
  EnterRunDirectory();
  EngineSide engine(width, width == 640 ? 480 : width * 9 / 16);
  if (!engine.ok) return state.SkipWithError("no GL device or no assets (run from build/run under a display)");
  std::vector<int> ticks;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) ticks.push_back(std::stoi(item));
  for (auto _ : state) {
    int previous = 9000;
    size_t next = 0;
    for (double t = 9000; next < ticks.size(); t += 19.44) {
      int tick = static_cast<int>(t);
      const bool shot = tick >= ticks[next];
      if (shot) tick = ticks[next];
      gpu::SetDrawsSkipped(!shot);
      engine.Frame(tick, previous);
      previous = tick;
      if (shot) {
        engine.slot->m_sprite->Flush();  // the flare and the text, as the frame's end does
        Image image;
        engine.graphics->CaptureBackBuffer(&image);
        test_support::WritePng(std::string(dir) + "/t" + std::to_string(tick) + "-" + std::to_string(width) + ".png", image);
        ++next;
      }
      engine.graphics->EndScene();
    }
    gpu::SetDrawsSkipped(false);
  }
}
BENCHMARK(BM_FieldSeaStills)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
