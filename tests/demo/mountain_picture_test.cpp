// The mountain's pieces drawn on the real OpenGL device (under Xvfb) from the staged assets:
// the land's tiles leave no gap, the sky is painted by the hour with the sun's glow, and the
// whole scene (sky, land, clouds, flare) draws a picture at the ticks that matter.
// With PLUME_SKY_STILLS=<folder> every picture is also written there as a PNG to look at
// (PLUME_SKY_STILL_SIZE=WxH renders them at that size instead of the small default).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <string>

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
#include "platform/window.h"
#include "support/gl_engine.h"
#include "support/png_writer.h"

namespace {

int StillSize(int axis, int fallback) {
  const char* s = std::getenv("PLUME_SKY_STILL_SIZE");
  int w = 0, h = 0;
  if (s && std::sscanf(s, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) return axis == 0 ? w : h;
  return fallback;
}

const int kWidth = StillSize(0, 240), kHeight = StillSize(1, 180);
constexpr uint32_t kBackground = 0xFFFF00FFu;

class MountainPictureTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_window = test_support::OpenTestWindow(L"mountain", kWidth, kHeight); }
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
    auto* state = const_cast<WindowState*>(m_slot->m_system->GetWindowState());
    state->clientWidth = kWidth;
    state->clientHeight = kHeight;
    m_graphics->SetBackground(kBackground);

    DemoAssets& a = m_assets;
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
    a.cloudTexture = Texture::FromFile(L"data/Cloud/cloud.png");
    m_sun.m_lightColors = Image(L"data/Sun/lightPower.png");
    ASSERT_FALSE(a.mountainSkyImage.IsEmpty()) << "run from the staged tree (build/run)";
    Camera camera = *m_graphics->GetCamera();
    camera.farPlane = 2048;
    m_graphics->SetCamera(camera);
  }
  void TearDown() override {
    m_assets = DemoAssets();
    m_slot.reset();
    g_engine = nullptr;
    platform::SetDebugOutputHook(nullptr);
  }

  Image Frame(const std::string& name, const std::function<void()>& draw) {
    EXPECT_TRUE(m_graphics->BeginScene());
    draw();
    EXPECT_TRUE(m_graphics->EndScene());
    Image shot;
    EXPECT_TRUE(m_graphics->CaptureBackBuffer(&shot));
    if (const char* folder = std::getenv("PLUME_SKY_STILLS"))
      test_support::WritePng(std::string(folder) + "/" + name + ".png", shot);
    return shot;
  }

  void Land() {
    DrawLand(m_sun, m_assets.mountainSkyImage, m_assets.mountainSky, m_assets.mountainGround,
             m_assets.terrainGrid, m_assets.terrainGridCoarse, m_assets.mountainHeight, m_assets.mountainNormal, LandLook{});
  }

  // The opening scene's frame at a tick: camera, hour, sky, land, clouds by distance, flare.
  Image MountainFrame(int tick) {
    Camera camera = *m_graphics->GetCamera();
    MountainCamera(camera, tick);
    m_graphics->SetCamera(camera);
    m_sun.m_timeOfDay = WrapTimeOfDay(25000 + tick / 8000.0 * 30000);
    return Frame("mountain_" + std::to_string(tick), [&] {
      DrawSkyDome(m_sun, m_assets.mountainSky, m_assets.skySphere);
      Land();
      SortByEye(m_clouds.mountain, camera.eye);
      DrawClouds(m_clouds.mountain, m_sun, m_assets, 1.0, false);
      DrawLensFlare(m_sun, m_assets.flare, MountainFlare(tick));
    });
  }

  static uint32_t At(const Image& image, int x, int y) { return image.pixels[size_t(y) * image.width + x]; }
  static int Channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

  static platform::Window* s_window;
  std::unique_ptr<Engine> m_slot;
  CGraphicsD3D9* m_graphics = nullptr;
  DemoAssets m_assets;
  SunState m_sun;
  CloudSets m_clouds;
};

platform::Window* MountainPictureTest::s_window = nullptr;

TEST_F(MountainPictureTest, TilesJoinWithoutGaps) {
  // Straight down onto corners where four tiles meet (one in the valley, one among peaks),
  // with nothing behind the land: any crack between tiles shows the background.
  m_sun.m_timeOfDay = 40000;
  for (const Vec3 corner : {Vec3{0, 0, 0}, Vec3{-192, 0, -192}}) {
    Camera camera = *m_graphics->GetCamera();
    camera.eye = Vec3{corner.x, 260, corner.z};
    camera.target = Vec3{corner.x, 0, corner.z};
    camera.up = Vec3{0, 0, -1};
    m_graphics->SetCamera(camera);
    const Image shot = Frame("corner_" + std::to_string(int(corner.x)) + "_" + std::to_string(int(corner.z)),
                             [&] { Land(); });
    int holes = 0;
    for (uint32_t p : shot.pixels) holes += (p | 0xFF000000u) == kBackground;
    EXPECT_EQ(holes, 0) << corner.x << "," << corner.z;
  }
}

TEST_F(MountainPictureTest, FarTilesTakeTheCoarseGridWithoutCracksOrPops) {
  // A narrow view down across x = 192, where tile 10 (under the eye, drawn full) meets tile 11.
  // The eye sits just inside and then just outside the distance at which tile 11 changes to
  // the coarse grid. Only land is drawn, so a crack shows the background; and as a full tile
  // has slid all the way onto the coarse grid's lines there, the change must not show.
  m_sun.m_timeOfDay = 40000;
  Camera camera = *m_graphics->GetCamera();
  camera.fov = 30;
  camera.up = Vec3{0, 1, 0};
  const TerrainDetail detail = LandDetail(m_assets.terrainGridCoarse, kHeight, camera.fov);
  ASSERT_TRUE(detail.coarse);
  const double height = 130;
  const double across = std::sqrt(detail.morphEnd * detail.morphEnd - height * height);
  Image shots[2];
  for (int side = 0; side < 2; ++side) {
    camera.eye = Vec3{192 - across + (side ? -0.01 : 0.01), height, -96};
    camera.target = Vec3{252, 0, -96};
    m_graphics->SetCamera(camera);
    ASSERT_EQ(TileDistance(11, camera.eye) >= detail.morphEnd, side == 1);
    shots[side] = Frame("coarse_switch_" + std::to_string(side), [&] { Land(); });
    int holes = 0;
    for (uint32_t p : shots[side].pixels) holes += (p | 0xFF000000u) == kBackground;
    EXPECT_EQ(holes, 0) << side;
  }
  int changed = 0;
  for (size_t i = 0; i < shots[0].pixels.size(); ++i) {
    for (int shift : {0, 8, 16})
      if (std::abs(Channel(shots[0].pixels[i], shift) - Channel(shots[1].pixels[i], shift)) > 8) {
        ++changed;
        break;
      }
  }
  EXPECT_LT(changed, int(shots[0].pixels.size() / 1000));
}

TEST_F(MountainPictureTest, TheSkyFollowsTheHourAndGlowsAroundTheSun) {
  Camera camera = *m_graphics->GetCamera();
  camera.eye = Vec3{0, 100, 0};
  camera.up = Vec3{0, 1, 0};
  struct Case {
    int32_t time;
    bool day;
  } cases[] = {{43200, true}, {2000, false}};
  for (const Case& c : cases) {
    m_sun.m_timeOfDay = c.time;
    // Look 40 degrees to the side of the sun's bearing, level: the sun is out of the frame.
    const Vec3 s = m_sun.Direction();
    const double bearing = std::atan2(s.x, s.z) + 0.7;
    camera.target = Vec3{100 * std::sin(bearing), 100, 100 * std::cos(bearing)};
    m_graphics->SetCamera(camera);
    const Image shot = Frame("sky_" + std::to_string(c.time),
                             [&] { DrawSkyDome(m_sun, m_assets.mountainSky, m_assets.skySphere); });
    const uint32_t high = At(shot, kWidth / 2, 2);
    const int brightness = Channel(high, 16) + Channel(high, 8) + Channel(high, 0);
    if (c.day) {
      EXPECT_GT(Channel(high, 0), Channel(high, 16) + 40) << "a blue sky at noon";
      EXPECT_GT(brightness, 250);
    } else {
      EXPECT_LT(brightness, 120) << "a dark sky at night";
    }
  }
  // Facing the sun at noon: the middle of the glow is brighter than the sky beside it.
  m_sun.m_timeOfDay = 43200;
  const Vec3 s = m_sun.Direction();
  camera.target = Vec3{camera.eye.x + s.x * 100, camera.eye.y + s.y * 100, camera.eye.z + s.z * 100};
  m_graphics->SetCamera(camera);
  const Image shot = Frame("sun_43200", [&] { DrawSkyDome(m_sun, m_assets.mountainSky, m_assets.skySphere); });
  auto sum = [&](int x, int y) {
    const uint32_t p = At(shot, x, y);
    return Channel(p, 16) + Channel(p, 8) + Channel(p, 0);
  };
  EXPECT_GT(sum(kWidth / 2, kHeight / 2), 740);
  EXPECT_GT(sum(kWidth / 2, kHeight / 2), sum(2, 2) + 150);
}

TEST_F(MountainPictureTest, TheOpeningSceneDrawsAtItsKeyTicks) {
  const char* list = std::getenv("PLUME_SKY_TICKS");
  std::vector<int> ticks = {900, 4999};
  if (list) {
    ticks.clear();
    for (const char* p = list; *p;) {
      char* end = nullptr;
      ticks.push_back(int(std::strtol(p, &end, 10)));
      p = *end ? end + 1 : end;
    }
  }
  for (int tick : ticks) {
    const Image shot = MountainFrame(tick);
    int background = 0;
    for (uint32_t p : shot.pixels) background += (p | 0xFF000000u) == kBackground;
    EXPECT_EQ(background, 0) << tick;
    // The lower middle of the frame is land, darker than the sky at the top.
    const uint32_t top = At(shot, kWidth / 2, 1), low = At(shot, kWidth / 2, kHeight - 2);
    EXPECT_LT(Channel(low, 0), Channel(top, 0)) << tick;
  }
}

}  // namespace
