// The graphics services drawing on the real OpenGL device (under Xvfb): screenshots compared
// with what the test computes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/engine.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/primitive.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"
#include "image/image.h"
#include "platform/gpu_gl_device.h"
#include "platform/window.h"
#include "support/gl_engine.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kBackground = 0xFF112233u;

class GlDrawTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_window = test_support::OpenTestWindow(L"graphics test", kWidth, kHeight);
  }
  static void TearDownTestSuite() {
    delete s_window;
    s_window = nullptr;
  }

  void SetUp() override {
    if (!s_window) GTEST_SKIP() << "no display to draw on";
    m_engine = std::make_unique<test_support::GlEngine>(kWidth, kHeight, s_window);
    ASSERT_TRUE(m_engine->Ok());
    m_graphics = &m_engine->Graphics();
    m_notifier = &m_engine->Notifier();
  }
  void TearDown() override { m_engine.reset(); }

  // One frame: clear, draw, end and present, then the presented picture.
  Image Frame(const std::function<void()>& draw) {
    EXPECT_TRUE(m_graphics->BeginScene());
    draw();
    EXPECT_TRUE(m_graphics->EndScene());
    Image shot;
    EXPECT_TRUE(m_graphics->CaptureBackBuffer(&shot));
    EXPECT_EQ(shot.width, uint32_t(kWidth));
    EXPECT_EQ(shot.height, uint32_t(kHeight));
    SaveForViewing(shot);
    return shot;
  }
  // With PLUME_GRAPHICS_SHOTS=<folder>, every frame is also written there as a PPM file so a
  // person can look at what the test saw.
  void SaveForViewing(const Image& shot) {
    const char* folder = std::getenv("PLUME_GRAPHICS_SHOTS");
    if (!folder || shot.pixels.empty()) return;
    const std::string name = std::string(folder) + "/" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                             std::to_string(m_frames++) + ".ppm";
    std::ofstream out(name, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (uint32_t p : shot.pixels) {
      const char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
      out.write(rgb, 3);
    }
  }
  static uint32_t At(const Image& image, int x, int y) { return image.pixels[y * image.width + x]; }

  static platform::Window* s_window;
  std::unique_ptr<test_support::GlEngine> m_engine;
  CGraphicsD3D9* m_graphics = nullptr;
  test_support::ImmediateNotifier* m_notifier = nullptr;
  int m_frames = 0;
};

platform::Window* GlDrawTest::s_window = nullptr;

// The test pattern as the texture service documents it.
uint32_t PatternTexel(int x, int y) {
  static const char* const rows[16] = {
      "RRRRRRRRRRRRRRRR", "RGGGGGGGGGGGGGGG", "RGBBBBBBBBBBBBBB", "RGBWWWWWWWWWWWWW",
      "RGBWKWWWWWWWWWWW", "RGBWWWWWWWWWWWWW", "RGBWKWKKKKKWKKKW", "RGBWKWKWKWKWKWKW",
      "RGBWKWKWKWKWKWKW", "RGBWKWKWKWKWKKKW", "RGBWWWWWWWWWWWKW", "RGBWWWWWWWWWKKKW",
      "RGBWWWWWWWWWWWWW", "RGBCCCCCCCCCCCCC", "RGBMMMMMMMMMMMMM", "RGBYYYYYYYYYYYYY"};
  switch (rows[y][x]) {
    case 'R': return 0xFFFF0000u;
    case 'G': return 0xFF00FF00u;
    case 'B': return 0xFF0000FFu;
    case 'W': return 0xFFFFFFFFu;
    case 'K': return 0xFF000000u;
    case 'C': return 0xFF00FFFFu;
    case 'M': return 0xFFFF00FFu;
    default: return 0xFFFFFF00u;
  }
}

TEST_F(GlDrawTest, NullTextureDrawnOneToOneShowsItsPatternTexelForTexel) {
  Image shot = Frame([] {
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 16, 16}, nullptr, Point2d{10, 20}, 0);
  });
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) wrong += At(shot, 10 + x, 20 + y) != PatternTexel(x, y);
  EXPECT_EQ(wrong, 0);
  // Nothing spills past the quad.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(At(shot, 9, 20 + i), kBackground);
    EXPECT_EQ(At(shot, 26, 20 + i), kBackground);
    EXPECT_EQ(At(shot, 10 + i, 19), kBackground);
    EXPECT_EQ(At(shot, 10 + i, 36), kBackground);
  }
}

TEST_F(GlDrawTest, SpritesLandOnExactPixelsAndMirror) {
  Image picture(3, 2);
  const uint32_t texels[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                              0xFFFFFF00u, 0xFF00FFFFu, 0xFFFFFFFFu};
  picture.pixels.assign(texels, texels + 6);
  TextureHandle t = Texture::FromImage(picture);
  ASSERT_NE(t, nullptr);
  Image shot = Frame([&] {
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 3, 2}, t, Point2d{40, 50}, 0);
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{3, 0, -3, 2}, t, Point2d{60, 50}, 0);
    // Twice the size: 6 x 4 pixels centred on (100, 60).
    Sprite::DrawScaled(Point2d{100, 60}, 2, 0xFFFFFFFFu, t);
  });
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(At(shot, 40 + x, 50 + y), texels[y * 3 + x]) << x << "," << y;
      EXPECT_EQ(At(shot, 60 + x, 50 + y), texels[y * 3 + 2 - x]) << x << "," << y;
    }
  EXPECT_EQ(At(shot, 39, 50), kBackground);
  EXPECT_EQ(At(shot, 43, 51), kBackground);
  EXPECT_EQ(At(shot, 40, 52), kBackground);
  // The scaled copy covers x 97..102 and y 58..61 exactly.
  EXPECT_NE(At(shot, 97, 58), kBackground);
  EXPECT_NE(At(shot, 102, 61), kBackground);
  EXPECT_EQ(At(shot, 96, 58), kBackground);
  EXPECT_EQ(At(shot, 103, 61), kBackground);
  EXPECT_EQ(At(shot, 97, 57), kBackground);
  EXPECT_EQ(At(shot, 102, 62), kBackground);
}

// Channels of a pixel within a tolerance.
void ExpectColor(uint32_t pixel, int r, int g, int b, int tolerance, const char* what) {
  EXPECT_NEAR(int((pixel >> 16) & 0xFF), r, tolerance) << what;
  EXPECT_NEAR(int((pixel >> 8) & 0xFF), g, tolerance) << what;
  EXPECT_NEAR(int(pixel & 0xFF), b, tolerance) << what;
}

TEST_F(GlDrawTest, BoxAndSphereThroughTheBasicShadersAppearWhereToScreenSays) {
  Camera camera;
  camera.eye = Vec3{0, 0, -10};
  camera.target = Vec3{0, 0, 0};
  camera.up = Vec3{0, 1, 0};
  camera.fov = 45;
  camera.farPlane = 100;
  m_graphics->SetCamera(camera);
  TextureHandle red = Texture::CreateSolid(0xFFFF0000u);
  TextureHandle green = Texture::CreateSolid(0xFF00FF00u);
  VertexHandle box = Vertex::Box(Vec3{1.5, 1.5, 1.5});
  VertexHandle sphere = Vertex::Sphere(1);
  const Vec3 boxAt{-2, 0.5, 0}, sphereAt{2, -0.5, 0};
  Image shot = Frame([&] {
    GetEngine().m_primitive->Add(red, box, boxAt, Vec3{});
    GetEngine().m_primitive->Add(green, sphere, sphereAt, Vec3{});
    GetEngine().m_primitive->Draw(true, false, TransformOption{});
  });
  // The faces towards the camera have the normal (0, 0, -1); the basic light gives them
  // 0.4 + 0.6 * max(n . L, 0) with L = normalise(1, 3, -2).
  const double light = 0.4 + 0.6 * (2.0 / std::sqrt(14.0));
  const int lit = int(std::lround(255 * light));
  Vec3 b = Graphics::ToScreen(Vec3{boxAt.x, boxAt.y, boxAt.z - 0.75});
  Vec3 s = Graphics::ToScreen(Vec3{sphereAt.x, sphereAt.y, sphereAt.z - 1});
  ExpectColor(At(shot, int(b.x), int(b.y)), lit, 0, 0, 3, "box centre");
  ExpectColor(At(shot, int(s.x), int(s.y)), 0, lit, 0, 3, "sphere centre");
  // The box's edges: a pixel just inside its front face is lit, one past its silhouette is
  // background (the side faces are hidden straight behind the front edge from this eye).
  Vec3 inside = Graphics::ToScreen(Vec3{boxAt.x + 0.65, boxAt.y, boxAt.z - 0.75});
  Vec3 outside = Graphics::ToScreen(Vec3{boxAt.x + 1.3, boxAt.y, boxAt.z - 0.75});
  ExpectColor(At(shot, int(inside.x), int(inside.y)), lit, 0, 0, 3, "inside the box");
  EXPECT_EQ(At(shot, int(outside.x), int(outside.y)), kBackground);
  // Above the sphere's rim is background, just below its top is sphere.
  Vec3 above = Graphics::ToScreen(Vec3{sphereAt.x, sphereAt.y + 1.25, sphereAt.z});
  Vec3 below = Graphics::ToScreen(Vec3{sphereAt.x, sphereAt.y + 0.85, sphereAt.z - 0.5});
  EXPECT_EQ(At(shot, int(above.x), int(above.y)), kBackground);
  EXPECT_GT(int((At(shot, int(below.x), int(below.y)) >> 8) & 0xFF), 90);
  EXPECT_EQ(At(shot, 2, 2), kBackground);
}

TEST_F(GlDrawTest, FontAtlasBatchAndOrdinaryBatchInOneFrame) {
  TextureHandle atlas = GetEngine().m_texture->CreateEmpty(8, 8, 1);
  const uint8_t block[16] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
  ASSERT_TRUE(GetEngine().m_texture->WriteGlyph(IdOf(atlas), TexelRect{2, 2, 4, 4}, block, 0));
  TextureHandle blue = Texture::CreateSolid(0xFF0000FFu);
  Image shot = Frame([&] {
    Sprite::DrawRegion(0xFF00FF00u, Rect2d{0, 0, 8, 8}, atlas, Point2d{20, 20}, 0);
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 8, 8}, blue, Point2d{40, 20}, 0);
    Sprite::DrawRegion(0xFFFF0000u, Rect2d{0, 0, 8, 8}, atlas, Point2d{60, 20}, 0);
  });
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool glyph = x >= 2 && x < 6 && y >= 2 && y < 6;
      EXPECT_EQ(At(shot, 20 + x, 20 + y), glyph ? 0xFF00FF00u : kBackground) << x << "," << y;
      EXPECT_EQ(At(shot, 60 + x, 20 + y), glyph ? 0xFFFF0000u : kBackground) << x << "," << y;
      EXPECT_EQ(At(shot, 40 + x, 20 + y), 0xFF0000FFu) << x << "," << y;
    }
}

TEST_F(GlDrawTest, SharpEdgeShaderKeepsMagnifiedTexelsFlatWhereBilinearBlends) {
  Image picture(2, 1);
  picture.pixels = {0xFFFF0000u, 0xFF0000FFu};
  TextureHandle t = Texture::FromImage(picture);
  Engine& engine = GetEngine();
  // 16 x 8 pixels over x 72..87, y 56..63; the texel border falls between x 79 and 80.
  Image shot = Frame([&] {
    Sprite::DrawScaled(Point2d{80, 60}, 8, 0xFFFFFFFFu, t);
    engine.m_shader->SetPixelShader(3);
    engine.m_texture->Bind(IdOf(t), 0);
    EXPECT_TRUE(engine.m_sprite->FlushRaw());
    Sprite::DrawScaled(Point2d{80, 90}, 8, 0xFFFFFFFFu, t);  // ordinary sprite shader
  });
  for (int y = 56; y <= 63; ++y)
    for (int x = 72; x <= 87; ++x)
      EXPECT_EQ(At(shot, x, y), x < 80 ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
  // The same quad through the sprite shader is filtered across the border.
  const uint32_t blended = At(shot, 79, 90);
  EXPECT_GT(int((blended >> 16) & 0xFF), 100);
  EXPECT_GT(int(blended & 0xFF), 60);
}

TEST_F(GlDrawTest, EveryShaderPairLinksAndDraws) {
  Camera camera;
  camera.eye = Vec3{0, 0, -14};
  camera.target = Vec3{0, 0, 0};
  camera.farPlane = 100;
  m_graphics->SetCamera(camera);
  TextureHandle white = Texture::CreateSolid(0xFFFFFFFFu);
  VertexHandle box = Vertex::Box(Vec3{0.8, 0.8, 0.8});
  // Vertex shader, pixel shader: the engine's basic pair and each scene pair.
  const int pairs[11][2] = {{1, 4},  {2, 5},  {2, 7},  {3, 6},  {4, 8},  {5, 9},
                            {6, 10}, {7, 11}, {8, 12}, {9, 13}, {10, 14}};
  Image shot = Frame([&] {
    for (int i = 0; i < 11; ++i) {
      // The night sky's pair (8) draws nothing until its fade-in (PS c0.x) has begun; the
      // trail's pair reads PS c0.x as daylight and shows only at night (0).
      const double c0[4] = {i == 8 ? 1.0 : 0.0, 0, 0, 0};
      GetEngine().m_shader->SetPSConstants(0, c0, 1);
      // The cloud's pair (2) draws its puffs at the set's opacity, PS c4.x.
      const double c4[4] = {i == 2 ? 1.0 : 0.0, 0, 0, 0};
      GetEngine().m_shader->SetPSConstants(4, c4, 1);
      // It also thins out puffs the camera is close to: it is told (VS c16, w = 1) that the
      // camera is 100 away.
      const double c16[4] = {0, 0, -100, i == 2 ? 1.0 : 0.0};
      GetEngine().m_shader->SetVSConstants(16, c16, 1);
      GetEngine().m_shader->SetVertexShader(pairs[i][0]);
      GetEngine().m_shader->SetPixelShader(pairs[i][1]);
      // The terrain's and the sea's vertex programs take y = 1 as the ground of their grid and
      // replace it by the height field (none bound here), so their boxes are lifted by 1 to
      // stay in view.
      const bool lifted = i == 4 || i == 6;
      GetEngine().m_primitive->Add(white, box, Vec3{i - 5.0, lifted ? 1.0 : 0.0, 0}, Vec3{});
      Primitive::Draw(false);
    }
    GetEngine().m_shader->SetVertexShader(11);
    GetEngine().m_shader->SetPixelShader(15);
    // The trail's pair reads the normal's y as the place along the trail and shows only its
    // leading end (y near 1): the box is turned so that its top face looks at the camera.
    GetEngine().m_primitive->Add(white, box, Vec3{0, 2, 0}, Vec3{-1.5707963267948966, 0, 0});
    Primitive::Draw(false);
  });
  for (int i = 0; i < 12; ++i) {
    const Vec3 at = i < 11 ? Vec3{i - 5.0, 0, -0.4} : Vec3{0, 2, -0.4};
    const Vec3 p = Graphics::ToScreen(at);
    EXPECT_NE(At(shot, int(p.x), int(p.y)), kBackground) << "pair " << i;
  }
}

TEST_F(GlDrawTest, TexturesAndMeshesSurviveADeviceReset) {
  TextureHandle t = Texture::CreateSolid(0xFF000000u);
  ASSERT_TRUE(GetEngine().m_texture->Fill(IdOf(t), 0xFFC08040u));  // the last contents count
  TextureHandle atlas = GetEngine().m_texture->CreateEmpty(4, 4, 1);
  const uint8_t one[1] = {16};
  ASSERT_TRUE(GetEngine().m_texture->WriteGlyph(IdOf(atlas), TexelRect{1, 1, 1, 1}, one, 0));
  Camera camera;
  camera.eye = Vec3{0, 0, -6};
  camera.target = Vec3{0, 0, 0};
  camera.farPlane = 100;
  m_graphics->SetCamera(camera);
  VertexHandle quads = Vertex::SpriteArrayBase(2);
  std::vector<MeshVertex> v(8);
  for (int i = 0; i < 8; ++i) {  // two quads side by side, written after creation
    const float x0 = i < 4 ? -2.0f : 0.5f;
    v[i] = MeshVertex{x0 + ((i & 2) ? 1.5f : 0.0f), (i & 1) ? -0.75f : 0.75f, 0, 0, 0, -1,
                      (i & 2) ? 1.0f : 0.0f, (i & 1) ? 1.0f : 0.0f};
  }
  ASSERT_TRUE(GetEngine().m_vertex->WriteVertices(IdOf(quads), v));
  auto draw = [&] {
    GetEngine().m_primitive->Add(t, quads, Vec3{}, Vec3{});
    GetEngine().m_primitive->Draw(true, false, TransformOption{});
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 4, 4}, atlas, Point2d{5, 5}, 0);
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 16, 16}, nullptr, Point2d{140, 100}, 0);
  };
  Image before = Frame(draw);
  ASSERT_TRUE(gpu::GlSimulateDeviceLoss(m_graphics->GetDevice(), 1));
  Frame(draw);  // presenting this one reports the loss; EndScene resets the device
  EXPECT_TRUE(m_notifier->resetOk);
  Image after = Frame(draw);
  EXPECT_EQ(after.pixels, before.pixels);
  // And the picture is the expected one, not two equally empty frames.
  Vec3 left = Graphics::ToScreen(Vec3{-1.25, 0, 0}), right = Graphics::ToScreen(Vec3{1.25, 0, 0});
  const double light = 0.4 + 0.6 * (2.0 / std::sqrt(14.0));
  ExpectColor(At(after, int(left.x), int(left.y)), int(0xC0 * light + 0.5),
              int(0x80 * light + 0.5), int(0x40 * light + 0.5), 3, "left quad");
  ExpectColor(At(after, int(right.x), int(right.y)), int(0xC0 * light + 0.5),
              int(0x80 * light + 0.5), int(0x40 * light + 0.5), 3, "right quad");
  EXPECT_EQ(At(after, 6, 6), 0xFFFFFFFFu);
  EXPECT_EQ(At(after, 5, 5), kBackground);
  EXPECT_EQ(At(after, 140, 100), PatternTexel(0, 0));
  EXPECT_EQ(At(after, 155, 115), PatternTexel(15, 15));
}

}  // namespace
