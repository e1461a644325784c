// The field's heaviest load on the real OpenGL device (run under a display, e.g. xvfb-run):
// the two grass meshes, 60000 alpha-tested quads, drawn with the grass programs from the day
// camera (tick 12000) and the night camera (tick 19000), once with the tufts in the order they
// are generated and once nearest-first, as the field draws them. The picture is the same;
// only the number of hidden fragments shaded differs. Frames per second = 1 / wall time.
// Arguments: order (0 generated, 1 nearest-first), camera (0 day, 1 night), window width
// (640 x 480 or 1280 x 720).
#include <benchmark/benchmark.h>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/engine.h"
#include "demo/field_generation.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "image/image.h"
#include "platform/gpu_gl_device.h"
#include "platform/window.h"
#include "tests/support/png_writer.h"
#include "tests/support/gl_engine.h"

namespace {

using test_support::WritePng;

// Presents do not wait for the display while measuring; set before the device is made.
struct UnpacedPresents {
  UnpacedPresents() { gpu::SetUnpacedPresents(true); }
};

struct GrassBench {
  GrassBench(int width, int height)
      : engine(width, height), slot(engine.Ok() ? &engine.Slot() : nullptr) {
    if (!slot) return;
    const Image heights = Image(L"data/Mountain/height.png");
    const Image normals = Image(L"data/Field/normal.png");
    grass = Texture::FromFile(L"data/Field/grass.png");
    ok = !heights.IsEmpty() && !normals.IsEmpty() && grass;
    FieldSources sources;
    std::vector<MeshVertex> a, b;
    GenerateGrass(sources, heights, normals, a);
    GenerateGrass(sources, heights, normals, b);
    std::vector<MeshVertex> day[2] = {a, b}, night[2] = {a, b};
    OrderGrassTufts(day[0], day[1], GrassOrder::Day);
    OrderGrassTufts(night[0], night[1], GrassOrder::Night);
    const std::vector<MeshVertex>* sets[3][2] = {{&a, &b}, {&day[0], &day[1]}, {&night[0], &night[1]}};
    for (int s = 0; s < 3; ++s)
      for (int m = 0; m < 2; ++m) {
        meshes[s][m] = Vertex::SpriteArrayBase(kGrassQuads);
        ok = ok && slot->m_vertex->WriteVertices(IdOf(meshes[s][m]), *sets[s][m]);
      }
  }
  UnpacedPresents unpaced;
  test_support::GlEngine engine;
  Engine* slot;
  bool ok = false;
  TextureHandle grass;
  VertexHandle meshes[3][2];  // generated, day order, night order
};

void SetFieldCamera(GrassBench& g, bool night) {
  Camera camera = *g.slot->m_graphics->GetCamera();
  camera.farPlane = 2048;
  if (!night) {  // the first half's path at tick 12000
    const double k = 3000.0 / 8000.0;
    camera.eye = Vec3{340 - 300 * k, 50 - 15 * k, 340 - 300 * k};
    camera.target = Vec3{camera.eye.x - 30, camera.eye.y + 2, camera.eye.z - 30};
  } else {  // the second half's path at tick 19000
    const double b = 2000.0 / 8000.0, theta = 3.14159265358979 * b * 0.5 * 1.6, gx = 40 - 100 * b;
    camera.eye = Vec3{gx, 35, gx};
    camera.target = Vec3{gx - 20 + 40 * std::cos(theta), 35 + 15 * std::sin(theta), gx + 40 * std::cos(theta)};
  }
  g.slot->m_graphics->SetCamera(camera);
}

// One frame of grass from mesh set `set` (0 generated, 1 day order, 2 night order).
void DrawGrassFrame(GrassBench& g, int set) {
  IShader& shader = *g.slot->m_shader;
  const double sun[4] = {0.0, 0.54, -0.84, 0}, fog[4] = {1, 1, 1, 0.0001},
               light[4] = {0.9, 0.85, 0.45, 1}, time[4] = {2.4, 0, 0, 0};
  g.slot->m_graphics->BeginScene();
  g.slot->m_graphics->SetDepthState(true, true);
  shader.SetVertexShader(5);
  shader.SetPixelShader(9);
  shader.SetVSConstants(8, sun, 1);
  shader.SetVSConstants(9, fog, 1);
  shader.SetVSConstants(10, light, 1);
  shader.SetPSConstants(0, light, 1);
  shader.SetVSConstants(11, time, 1);
  for (const VertexHandle& mesh : g.meshes[set]) g.slot->m_primitive->Add(g.grass, mesh, Vec3{}, Vec3{});
  g.slot->m_graphics->SetAlphaToCoverage(true);
  Primitive::Draw(false);
  g.slot->m_graphics->SetAlphaToCoverage(false);
}

void BM_GrassFrame(benchmark::State& state) {
  const bool sorted = state.range(0) != 0;
  const bool night = state.range(1) != 0;
  const int width = static_cast<int>(state.range(2));
  GrassBench g(width, width == 640 ? 480 : 720);
  if (!g.ok) return state.SkipWithError("no GL device or no assets (run from build/run under a display)");
  SetFieldCamera(g, night);
  const int set = !sorted ? 0 : night ? 2 : 1;
  for (auto _ : state) {
    DrawGrassFrame(g, set);
    g.slot->m_graphics->EndScene();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GrassFrame)
    ->ArgNames({"sorted", "night", "width"})
    ->ArgsProduct({{0, 1}, {0, 1}, {640, 1280}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

namespace {

// Both orders in one run, alternating frame by frame so that a machine shared with other work
// slows both alike: each frame is read back (which waits for the renderer), timed, and the two
// pictures compared. Counters: fps of each order, their ratio, and how many pixels differ.
void BM_GrassOrderCompare(benchmark::State& state) {
  const bool night = state.range(0) != 0;
  const int width = static_cast<int>(state.range(1));
  GrassBench g(width, width == 640 ? 480 : 720);
  if (!g.ok) return state.SkipWithError("no GL device or no assets (run from build/run under a display)");
  SetFieldCamera(g, night);
  const int sortedSet = night ? 2 : 1;
  double seconds[2] = {0, 0};
  double differing = 0;
  double fragments[2] = {0, 0}, written[2] = {0, 0};
  bool counted = true;
  gpu::Device* device = static_cast<CGraphicsD3D9*>(g.slot->m_graphics.get())->GetDevice();
  Image shots[2];
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const auto start = std::chrono::steady_clock::now();
      counted = gpu::GlBeginFragmentCount(device) && counted;
      DrawGrassFrame(g, k == 0 ? 0 : sortedSet);
      uint64_t shaded = 0, kept = 0;
      counted = gpu::GlEndFragmentCount(device, shaded, kept) && counted;
      fragments[k] += static_cast<double>(shaded);
      written[k] += static_cast<double>(kept);
      g.slot->m_graphics->CaptureBackBuffer(&shots[k]);
      g.slot->m_graphics->EndScene();
      seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    size_t diff = 0;
    for (size_t i = 0; i < shots[0].pixels.size() && i < shots[1].pixels.size(); ++i)
      diff += shots[0].pixels[i] != shots[1].pixels[i];
    differing += static_cast<double>(diff);
  }
  // PLUME_GRASS_SHOTS=DIR keeps the last pair of pictures and their difference for a look.
  if (const char* dir = std::getenv("PLUME_GRASS_SHOTS")) {
    const std::string name = std::string(dir) + "/grass-" + (night ? "night" : "day") + "-" + std::to_string(width);
    Image delta = shots[0];
    for (size_t i = 0; i < delta.pixels.size() && i < shots[1].pixels.size(); ++i)
      delta.pixels[i] = shots[0].pixels[i] == shots[1].pixels[i] ? 0xFF000000u : 0xFFFFFFFFu;
    WritePng(name + "-generated.png", shots[0]);
    WritePng(name + "-nearest-first.png", shots[1]);
    WritePng(name + "-difference.png", delta);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["fps_generated"] = n / seconds[0];
  state.counters["fps_nearest_first"] = n / seconds[1];
  state.counters["speedup"] = seconds[0] / seconds[1];
  state.counters["pixels_differing"] = differing / n;
  // Fragments per pixel of the window that reached the fragment stage, and that were kept
  // (passed the depth test and the cut-out), each order.
  if (counted) {
    const double pixels = static_cast<double>(width) * (width == 640 ? 480 : 720);
    state.counters["frags_per_pixel_generated"] = fragments[0] / n / pixels;
    state.counters["frags_per_pixel_nearest_first"] = fragments[1] / n / pixels;
    state.counters["kept_per_pixel_generated"] = written[0] / n / pixels;
    state.counters["kept_per_pixel_nearest_first"] = written[1] / n / pixels;
  }
}
BENCHMARK(BM_GrassOrderCompare)
    ->ArgNames({"night", "width"})
    ->ArgsProduct({{0, 1}, {640, 1280}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

}  // namespace
