// The mountain scene's frame rate on the real OpenGL device (run under a display, e.g.
// xvfb-run, from build/run) against a plain OpenGL program of the same terrain load drawn in
// the same run: 16 tiles of a 128 x 128-cell grid displaced from a float height texture in the
// vertex shader, lit through a normal map, textured and fogged. Frames alternate between the
// two (engine, raw, engine, raw, ...) so that a machine shared with other work slows both
// alike; each frame ends with its present, which waits for the software renderer.
// Counters: fps of the whole scene (sky, land, clouds, flare), of the land alone through the
// engine, of the raw program, and the ratios.
// The second argument flushes the raw program after every tile (1) or not (0): on Mesa's
// software renderer a flush hands the tile's triangles to the rasterising threads at once, so
// the main thread's vertex work overlaps their pixel work instead of preceding it.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/engine.h"
#include "common/system.h"
#include "demo/camera_paths.h"
#include "demo/clouds.h"
#include "demo/demo_assets.h"
#include "demo/lens_flare.h"
#include "demo/sky_dome.h"
#include "demo/sun_state.h"
#include "demo/terrain.h"
#include "graphics/graphics.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "image/image.h"
#include "platform/debug_output.h"
#include "platform/gpu_gl_device.h"
#include "platform/window.h"
#include "bench/raw_gl.h"
#include "tests/support/gl_engine.h"

namespace {

constexpr int kTick = 3000;

// ---- the engine side -------------------------------------------------------------------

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
    if (!ok) return;
    auto* state = const_cast<WindowState*>(slot->m_system->GetWindowState());
    state->clientWidth = width;
    state->clientHeight = height;
    a.skySphere = Vertex::Sphere(500);
    for (int i = 0; i < 4; ++i) a.flare[i] = Texture::FromFile(L"data/Sun/flare" + std::to_wstring(i) + L".png");
    a.mountainGround = Texture::FromFile(L"data/Mountain/ground.png");
    a.mountainHeight = Texture::ForVertexShader(L"data/Mountain/height.png");
    a.mountainNormal = Texture::FromFile(L"data/Mountain/normal.png");
    a.mountainSkyImage = Image(L"data/Mountain/sky.png");
    a.mountainSky = Texture::FromImage(a.mountainSkyImage);
    a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);
    a.terrainGridCoarse = CoarseTerrainGrid();
    a.cloudMesh[0] = Vertex::FromCSV(L"data/Cloud/cloud0.csv");
    a.cloudMesh[1] = Vertex::FromCSV(L"data/Cloud/cloud1.csv");
    a.cloudMeshFar[0] = Vertex::FromCSV(L"data/Cloud/cloud0-far.csv");
    a.cloudMeshFar[1] = Vertex::FromCSV(L"data/Cloud/cloud1-far.csv");
    a.cloudTexture = Texture::FromFile(L"data/Cloud/cloud.png");
    sun.m_lightColors = Image(L"data/Sun/lightPower.png");
    ok = !a.mountainSkyImage.IsEmpty() && a.mountainHeight && a.terrainGrid;
    Camera camera = *graphics->GetCamera();
    camera.farPlane = 2048;
    MountainCamera(camera, kTick);
    graphics->SetCamera(camera);
    eye = camera.eye;
    sun.m_timeOfDay = WrapTimeOfDay(25000 + kTick / 8000.0 * 30000);
  }
  ~EngineSide() {
    a = DemoAssets();
    slot.reset();
    g_engine = nullptr;
    window.reset();
    platform::SetDebugOutputHook(nullptr);
  }
  // The whole scene, or the land alone; `without` leaves out the sky (1), the clouds (2) or the
  // flare (4) of the whole scene, to see what each costs.
  void Frame(bool wholeScene, int without = 0) {
    graphics->BeginScene();
    DrawLand(sun, a.mountainSkyImage, a.mountainSky, a.mountainGround, a.terrainGrid,
             a.terrainGridCoarse, a.mountainHeight, a.mountainNormal, LandLook{100.0, 0.00025});
    if (wholeScene && !(without & 1)) DrawSkyDome(sun, a.mountainSky, a.skySphere);
    if (wholeScene) {
      SortByEye(clouds.mountain, eye);
      if (!(without & 2)) DrawClouds(clouds.mountain, sun, a, 1.0, false);
      if (!(without & 4)) DrawLensFlare(sun, a.flare, MountainFlare(kTick));
    }
    graphics->EndScene();
  }
  bool ok = false;
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<Engine> slot;
  CGraphicsD3D9* graphics = nullptr;
  DemoAssets a;
  SunState sun;
  CloudSets clouds;
  Vec3 eye;
};

// ---- the raw OpenGL side ----------------------------------------------------------------

const char* kRawVertex = R"(#version 330 core
uniform mat4 u_viewProj;
uniform vec4 u_window;   // scale xy, offset zw into the maps
uniform vec3 u_offset;   // the tile's place
uniform sampler2D u_height;
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_tex0;
out vec2 v_map;
out vec3 v_world;
void main() {
  vec2 map = a_tex0 * u_window.xy + u_window.zw;
  float h = textureLod(u_height, map, 0.0).r * 100.0;
  vec3 world = vec3(a_position.x, a_position.y - 1.0 + h, a_position.z) + u_offset;
  gl_Position = u_viewProj * vec4(world, 1.0);
  v_map = map;
  v_world = world;
}
)";

const char* kRawFragment = R"(#version 330 core
uniform sampler2D u_ground;
uniform sampler2D u_normal;
uniform vec3 u_sun;
uniform vec3 u_eye;
uniform vec3 u_fogColor;
in vec2 v_map;
in vec3 v_world;
layout(location = 0) out vec4 o_color;
void main() {
  vec3 n = normalize(texture(u_normal, v_map).rgb * 2.0 - 1.0);
  vec3 albedo = texture(u_ground, v_world.xz / 18.0).rgb;
  float diffuse = clamp((dot(n, u_sun) + 0.25) / 1.25, 0.0, 1.0);
  vec3 col = albedo * (vec3(1.0, 0.95, 0.85) * diffuse + vec3(0.35, 0.45, 0.6) * (0.5 + 0.5 * n.y));
  float d = length(u_eye - v_world) * 0.0022;
  col = mix(col, u_fogColor, 1.0 - exp(-d * d));
  o_color = vec4(col, 1.0);
}
)";

GLuint Upload(const Image& image, bool mipmaps) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_BGRA,
               GL_UNSIGNED_BYTE, image.pixels.data());
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return t;
}

struct RawSide {
  RawSide(int width, int height) : gl("raw terrain", width, height) {
    if (!gl.Ok()) return;
    program = bench_support::LinkProgram(kRawVertex, kRawFragment);
    if (!program) return;

    // The same grid as the engine's: 129 x 129 vertices 1.5 apart at y = 1, u = i / 129.
    struct V {
      float x, y, z, nx, ny, nz, u, v;
    };
    std::vector<V> vertices;
    for (int j = 0; j <= 128; ++j)
      for (int i = 0; i <= 128; ++i)
        vertices.push_back({1.5f * i - 96.0f, 1, 96.0f - 1.5f * j, 0, 1, 0, i / 129.0f, j / 129.0f});
    std::vector<uint16_t> indices;
    for (int j = 0; j < 128; ++j)
      for (int i = 0; i < 128; ++i) {
        const uint16_t a = uint16_t(j * 129 + i), b = uint16_t(a + 1), c = uint16_t(a + 129), d = uint16_t(c + 1);
        indices.insert(indices.end(), {a, b, c, d, c, b});
      }
    indexCount = GLsizei(indices.size());
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(V)), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(24));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);

    const Image heights(L"data/Mountain/height.png");
    const Image normals(L"data/Mountain/normal.png"), ground(L"data/Mountain/ground.png");
    if (heights.IsEmpty() || normals.IsEmpty() || ground.IsEmpty()) return;
    std::vector<float> hf(heights.pixels.size());
    for (size_t i = 0; i < hf.size(); ++i) hf[i] = float((heights.pixels[i] >> 16) & 0xFF) / 255.0f;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &heightTex);
    glBindTexture(GL_TEXTURE_2D, heightTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, GLsizei(heights.width), GLsizei(heights.height), 0, GL_RED, GL_FLOAT, hf.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE1);
    Upload(normals, false);
    glActiveTexture(GL_TEXTURE2);
    Upload(ground, true);
    glUniform1i(glGetUniformLocation(program, "u_height"), 0);
    glUniform1i(glGetUniformLocation(program, "u_normal"), 1);
    glUniform1i(glGetUniformLocation(program, "u_ground"), 2);
    windowLoc = glGetUniformLocation(program, "u_window");
    offsetLoc = glGetUniformLocation(program, "u_offset");

    // The mountain camera at the benchmark's tick, 45 degrees, far plane 2048.
    Camera camera;
    MountainCamera(camera, kTick);
    float vp[16];
    bench_support::ViewProjection(camera, double(width) / height, vp);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_viewProj"), 1, GL_FALSE, vp);
    glUniform3f(glGetUniformLocation(program, "u_eye"), float(camera.eye.x), float(camera.eye.y), float(camera.eye.z));
    glUniform3f(glGetUniformLocation(program, "u_sun"), 0.8f, 0.45f, -0.4f);
    glUniform3f(glGetUniformLocation(program, "u_fogColor"), 0.72f, 0.8f, 0.9f);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, width, height);
    glClearColor(0.5f, 0.6f, 0.8f, 1);
    ok = true;
  }
  void Frame(bool flushPerTile) {
    gl.MakeCurrent();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int l = 0; l < 16; ++l) {
      const auto win = LandTileWindow(l);
      const Vec3 p = TerrainTilePosition(l);
      glUniform4f(windowLoc, float(win[0]), float(win[1]), float(win[2]), float(win[3]));
      glUniform3f(offsetLoc, float(p.x), float(p.y), float(p.z));
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
      if (flushPerTile) glFlush();
    }
    gl.Swap();
  }
  bench_support::RawGlWindow gl;
  bool ok = false;
  GLuint program = 0, vao = 0, heightTex = 0;
  GLint windowLoc = -1, offsetLoc = -1;
  GLsizei indexCount = 0;
};

void BM_MountainAgainstRawGl(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const bool flush = state.range(1) != 0;
  const int height = width == 640 ? 480 : width * 9 / 16;
  if (!std::filesystem::exists("data/Mountain/height.png"))
    if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
  EngineSide engine(width, height);
  if (!engine.ok) return state.SkipWithError("no GL device or no assets (run from build/run under a display)");
  RawSide raw(width, height);
  if (!raw.ok) return state.SkipWithError("the raw GL program did not start");
  using Clock = std::chrono::steady_clock;
  double seconds[3] = {0, 0, 0};
  // One warm-up frame of each. With PLUME_BENCH_STATS_QUERY=1 the raw program's warm-up frame
  // is drawn inside a pipeline-statistics query (a run in which that had happened was once
  // seen drawing the raw program two to three times faster).
  engine.Frame(true);
  engine.Frame(false);
  const char* statsQuery = std::getenv("PLUME_BENCH_STATS_QUERY");
  if (statsQuery && *statsQuery == '1' && epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) {
    raw.gl.MakeCurrent();
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_SUBMITTED_ARB, query);
    raw.Frame(flush);
    glEndQuery(GL_PRIMITIVES_SUBMITTED_ARB);
    GLuint64 primitives = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &primitives);
    glDeleteQueries(1, &query);
    state.counters["query_primitives"] = double(primitives);
  } else {
    raw.Frame(flush);
  }
  double cpu[3] = {0, 0, 0}, cpuWithout[3] = {0, 0, 0};
  for (auto _ : state) {
    const double c0 = bench_support::ProcessCpuSeconds();
    auto t0 = Clock::now();
    engine.Frame(true);
    auto t1 = Clock::now();
    const double c1 = bench_support::ProcessCpuSeconds();
    engine.Frame(false);
    auto t2 = Clock::now();
    const double c2 = bench_support::ProcessCpuSeconds();
    raw.Frame(flush);
    auto t3 = Clock::now();
    const double c3 = bench_support::ProcessCpuSeconds();
    seconds[0] += std::chrono::duration<double>(t1 - t0).count();
    seconds[1] += std::chrono::duration<double>(t2 - t1).count();
    seconds[2] += std::chrono::duration<double>(t3 - t2).count();
    cpu[0] += c1 - c0;
    cpu[1] += c2 - c1;
    cpu[2] += c3 - c2;
    for (int part = 0; part < 3; ++part) {
      const double c = bench_support::ProcessCpuSeconds();
      engine.Frame(true, 1 << part);
      cpuWithout[part] += bench_support::ProcessCpuSeconds() - c;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fps_scene"] = n / seconds[0];
  state.counters["fps_land"] = n / seconds[1];
  state.counters["fps_raw"] = n / seconds[2];
  state.counters["scene_vs_raw"] = seconds[2] / seconds[0];
  state.counters["land_vs_raw"] = seconds[2] / seconds[1];
  // The work done, on all threads: steadier than the wall clock on a machine shared with other
  // work, though it does not show time lost waiting.
  state.counters["cpu_ms_scene"] = 1000 * cpu[0] / n;
  state.counters["cpu_ms_land"] = 1000 * cpu[1] / n;
  state.counters["cpu_ms_raw"] = 1000 * cpu[2] / n;
  state.counters["cpu_ms_scene_no_sky"] = 1000 * cpuWithout[0] / n;
  state.counters["cpu_ms_scene_no_clouds"] = 1000 * cpuWithout[1] / n;
  state.counters["cpu_ms_scene_no_flare"] = 1000 * cpuWithout[2] / n;
}
// Widths 640 (x 480), 1280 and 1920 (16 : 9); 1920 x 1080 is what a 1280 x 720 capture draws,
// supersampled by 3/2.
BENCHMARK(BM_MountainAgainstRawGl)
    ->ArgNames({"width", "flush"})
    ->ArgsProduct({{640, 1280, 1920}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12);

}  // namespace
