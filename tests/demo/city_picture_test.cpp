// The two city scenes drawn on the real OpenGL device (under Xvfb) from the staged assets,
// run frame by frame from the start of their scene (about 30 frames a second of music, the
// frames before the picture with their draws skipped) so that the state they keep from frame
// to frame (the conveyor, the sinking cameras, the clouds' drift, the sea's scroll) is what a
// run would have.
// With PLUME_CITY_STILLS=<folder> every picture is also written there as a PNG to look at;
// PLUME_CITY_TICKS=t1,t2,... draws those ticks instead of the default ones and
// PLUME_CITY_STILL_SIZE=WxH renders at that size instead of the small default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "common/system.h"
#include "demo/city_generation.h"
#include "demo/city_scene.h"
#include "demo/demo_state.h"
#include "demo/field_generation.h"
#include "demo/scenes.h"
#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "image/image.h"
#include "platform/debug_output.h"
#include "platform/gpu_gl_device.h"
#include "platform/window.h"
#include "support/demo_frame.h"
#include "support/gl_engine.h"
#include "support/png_writer.h"

namespace {

int StillSize(int axis, int fallback) {
  const char* s = std::getenv("PLUME_CITY_STILL_SIZE");
  int w = 0, h = 0;
  if (s && std::sscanf(s, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) return axis == 0 ? w : h;
  return fallback;
}

const int kWidth = StillSize(0, 320), kHeight = StillSize(1, 240);
constexpr int kTicksPerFrame = 20;  // about 30 frames a second at 44100 Hz

bool Upload(VertexHandle& mesh, const std::vector<MeshVertex>& vertices) {
  mesh = Vertex::SpriteArrayBase(static_cast<int>(vertices.size() / 4));
  return GetEngine().m_vertex->WriteVertices(IdOf(mesh), vertices);
}

class CityPictureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_window = test_support::OpenTestWindow(L"city", kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete s_window;
    s_window = nullptr;
  }

  void SetUp() override {
    if (!s_window) GTEST_SKIP() << "no display to draw on";
    platform::SetDebugOutputHook([](const std::string&) {});
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    m_slot->m_notifier = std::make_unique<test_support::ImmediateNotifier>();
    auto graphics = std::make_unique<CGraphicsD3D9>();
    m_graphics = graphics.get();
    m_slot->m_graphics = std::move(graphics);
    m_graphics->SetSleepForTest([](int) {});
    ASSERT_TRUE(m_graphics->Init(s_window, kWidth, kHeight, 0, true, true));
    ASSERT_TRUE(m_slot->m_font->Init());
    auto* window = const_cast<WindowState*>(m_slot->m_system->GetWindowState());
    window->clientWidth = kWidth;
    window->clientHeight = kHeight;

    m_state = std::make_unique<DemoState>(kWidth, kHeight, TextureHandle(),
                                          BeatClock(FontHandle(), FontHandle()));
    DemoState& s = *m_state;
    s.sun.m_lightColors = Image(L"data/Sun/lightPower.png");
    ASSERT_FALSE(s.sun.m_lightColors.IsEmpty()) << "run from the staged tree (build/run)";
    DemoAssets& a = s.assets;
    a.titleFont = Font::Create(50, 2);
    a.creditsFont = Font::Create(40, 1);
    a.skySphere = Vertex::Sphere(500);
    for (int i = 0; i < 4; ++i) a.flare[i] = Texture::FromFile(L"data/Sun/flare" + std::to_wstring(i) + L".png");
    a.mountainSkyImage = Image(L"data/Mountain/sky.png");
    a.terrainGrid = Vertex::HeightmapBase(1.5, 1.5);
    a.cloudMesh[0] = Vertex::FromCSV(L"data/Cloud/cloud0.csv");
    a.cloudMesh[1] = Vertex::FromCSV(L"data/Cloud/cloud1.csv");
    a.cloudTexture = Texture::FromFile(L"data/Cloud/cloud.png");
    a.star = Texture::FromFile(L"data/Field/star.png");
    {
      FieldSources sources;
      std::vector<MeshVertex> vertices;
      GenerateStarField(sources, vertices);
      ASSERT_TRUE(Upload(a.starField, vertices));
    }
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
    ASSERT_TRUE(Upload(a.cityTrailMesh, city::MakeTrailVertices()));
    city::CityMeshes meshes = city::GenerateCity();
    ASSERT_TRUE(Upload(a.buildingMesh, meshes.buildings));
    ASSERT_TRUE(Upload(a.lightMesh, meshes.lights));
    Camera camera = *m_graphics->GetCamera();
    camera.farPlane = 2048;
    m_graphics->SetCamera(camera);
  }
  void TearDown() override {
    if (m_graphics) gpu::SetDrawsSkipped(false);
    m_state.reset();
    m_slot.reset();
    g_engine = nullptr;
    platform::SetDebugOutputHook(nullptr);
  }

  // One frame as the frame loop draws it: hour and tilt for the tick, then the scene.
  void DrawFrame(int tick, int previousTick) {
    EXPECT_TRUE(m_graphics->BeginScene());
    DrawScene(*m_state, test_support::FrameTimeAt(tick, previousTick));
    GetEngine().m_sprite->Flush();
    EXPECT_TRUE(m_graphics->EndScene());
  }

  // Runs the scene from its first tick (or from where the last picture left it) up to `tick`
  // without drawing, then draws the frame at `tick` and reads it back.
  Image Still(int tick) {
    const int start = tick >= 41000 ? 41000 : 33000;
    if (m_lastTick < start || m_lastTick > tick) m_lastTick = start - kTicksPerFrame;
    gpu::SetDrawsSkipped(true);
    int previous = m_lastTick;
    for (int t = m_lastTick + kTicksPerFrame; t < tick; t += kTicksPerFrame) {
      DrawFrame(t, previous);
      previous = t;
    }
    gpu::SetDrawsSkipped(false);
    DrawFrame(tick, previous);
    m_lastTick = tick;
    Image shot;
    EXPECT_TRUE(m_graphics->CaptureBackBuffer(&shot));
    if (const char* folder = std::getenv("PLUME_CITY_STILLS"))
      test_support::WritePng(std::string(folder) + "/city_" + std::to_string(tick) + ".png", shot);
    return shot;
  }

  static uint32_t At(const Image& image, int x, int y) { return image.pixels[size_t(y) * image.width + x]; }
  static int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
  static int Luma(uint32_t p) { return (Channel(p, 16) * 3 + Channel(p, 8) * 6 + Channel(p, 0)) / 10; }

  static platform::Window* s_window;
  std::unique_ptr<Engine> m_slot;
  CGraphicsD3D9* m_graphics = nullptr;
  std::unique_ptr<DemoState> m_state;
  int m_lastTick = -1;
};

platform::Window* CityPictureTest::s_window = nullptr;

// The stills asked for (PLUME_CITY_TICKS), each a picture rather than one flat colour.
TEST_F(CityPictureTest, AskedTicksDrawAPicture) {
  const char* list = std::getenv("PLUME_CITY_TICKS");
  if (!list) GTEST_SKIP() << "set PLUME_CITY_TICKS=t1,t2,... to draw stills";
  std::vector<int> ticks;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) ticks.push_back(std::stoi(item));
  for (int tick : ticks) {
    const Image shot = Still(tick);
    ASSERT_EQ(shot.width, static_cast<uint32_t>(kWidth));
    int lo = 255, hi = 0;
    for (uint32_t p : shot.pixels) {
      lo = std::min(lo, Luma(p));
      hi = std::max(hi, Luma(p));
    }
    EXPECT_GT(hi - lo, 40) << "tick " << tick;
  }
}

TEST_F(CityPictureTest, TheCityStandsUnderTheSkyByDayAndGlowsAtNight) {
  // Morning, the rising city not yet out of the water: sky above, sea below, both lit.
  const Image morning = Still(36000);
  EXPECT_GT(Luma(At(morning, kWidth / 2, 4)), 120) << "a bright morning sky";
  EXPECT_GT(Luma(At(morning, kWidth / 2, kHeight - 4)), 30) << "lit water, not a hole";
  // Noon of the city day (tick 41100): the lower middle of the frame is city, darker and
  // greyer than the sky above it.
  const Image noon = Still(41100);
  const int skyLuma = Luma(At(noon, kWidth / 2, 4));
  int cityLuma = 0;
  for (int x = kWidth / 4; x < 3 * kWidth / 4; ++x) cityLuma += Luma(At(noon, x, kHeight * 3 / 4));
  cityLuma /= kWidth / 2;
  EXPECT_GT(skyLuma, cityLuma + 20) << "the city stands against a bright sky";
  // Midnight (tick 53000): the sky is dark and lit windows show as warm points.
  const Image night = Still(53000);
  EXPECT_LT(Luma(At(night, kWidth / 2, 4)), 70);
  int warm = 0;
  for (uint32_t p : night.pixels)
    warm += Channel(p, 16) > 150 && Channel(p, 16) > Channel(p, 0) + 40;
  EXPECT_GT(warm, 10) << "windows are lit at night";
}

}  // namespace
