// The 3D draw queue on the recording device.
#include <gtest/gtest.h>

#include <cmath>

#include "services_on_fake_device_fixture.h"

namespace {

class PrimitiveTest : public GraphicsFixture {
 protected:
  // The four-float registers of every SetVertexShaderConstantF call starting at `start`.
  std::vector<std::vector<float>> ConstantsAt(uint32_t start) {
    std::vector<std::vector<float>> out;
    for (const gpu::FakeCall& c : m_device->Named("SetVertexShaderConstantF"))
      if (c.ints[0] == start) out.push_back(c.floats);
    return out;
  }
};

TEST_F(PrimitiveTest, GroupsByTextureInFirstUseOrder) {
  TextureHandle a = Textures().CreateFilled(2, 2, 1), b = Textures().CreateFilled(2, 2, 2);
  VertexHandle m1 = Meshes().CreateBox(Vec3{1, 1, 1}), m2 = Meshes().CreateSphere(1);
  Primitives().Add(a, m1, Vec3{1, 0, 0}, Vec3{});
  Primitives().Add(a, m1, Vec3{2, 0, 0}, Vec3{});
  Primitives().Add(b, m2, Vec3{3, 0, 0}, Vec3{});
  Primitives().Add(a, m2, Vec3{4, 0, 0}, Vec3{});
  gpu::Texture* ta = DeviceTexture(IdOf(a));
  gpu::Texture* tb = DeviceTexture(IdOf(b));
  m_device->ClearCalls();
  ASSERT_TRUE(Primitives().Draw(true, false, TransformOption{}));

  auto binds = m_device->Named("SetTexture");
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[0].object, ta);
  EXPECT_EQ(binds[1].object, tb);
  // Instances in the order A(1), A(2), A(4), B(3): the translation is c4.w.
  std::vector<float> xs;
  for (const auto& c4 : ConstantsAt(4)) xs.push_back(c4[3]);
  EXPECT_EQ(xs, (std::vector<float>{1, 2, 4, 3}));
  // Mesh binding is cached: m1, m1 (cached), m2, then m2 again for B (cached).
  EXPECT_EQ(m_device->Count("SetStreamSource"), 2u);
  auto draws = m_device->Named("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0].ints, (std::vector<int64_t>{4, 0, 0, 24, 0, 12}));
  EXPECT_EQ(draws[2].ints, (std::vector<int64_t>{4, 0, 0, 1023, 0, 1024}));
  EXPECT_EQ(Shaders().GetCurrentVertexShader(), 1);
  EXPECT_EQ(Shaders().GetCurrentPixelShader(), 4);
  EXPECT_EQ(m_device->Calls().back().ToString(), "SetRenderState(24,0)");
}

TEST_F(PrimitiveTest, RegistersForAnUnrotatedInstance) {
  m_graphics->camera.farPlane = 500;
  // A view-projection that scales by 2 and moves z by 5, to see the product in c0..c3.
  m_graphics->viewProjection.m[0][0] = 2;
  m_graphics->viewProjection.m[3][2] = 5;
  Primitives().Add(nullptr, nullptr, Vec3{1, 2, 3}, Vec3{});
  ASSERT_TRUE(Primitives().Draw(false, false, TransformOption{}));
  EXPECT_EQ(m_device->Count("SetVertexShader"), 0u);  // the caller's shaders apply
  const float* c = m_device->VertexConstants();
  const std::vector<float> c4to6(c + 16, c + 28), c7(c + 28, c + 32);
  EXPECT_EQ(c4to6, (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}));
  EXPECT_EQ(c7, (std::vector<float>{1.0f / 500, 0, 0, 0}));
  // World x VP: rows (2,0,0,0) (0,1,0,0) (0,0,1,0) (2,2,8,1); c0..c3 are its columns.
  const std::vector<float> c0to3(c, c + 16);
  EXPECT_EQ(c0to3, (std::vector<float>{2, 0, 0, 2, 0, 1, 0, 2, 0, 0, 1, 8, 0, 0, 0, 1}));
}

TEST_F(PrimitiveTest, RotationMatrixAndOptionMatrix) {
  const double rx = 0.3, ry = -0.7, rz = 1.1;
  Mat4 w = CPrimitive::WorldMatrix(Vec3{}, Vec3{rx, ry, rz}, nullptr, TransformOption{});
  // Rotation about Y by -ry, then X by rx, then Z by rz, for row vectors: compose them.
  auto rotY = [](double a) {
    Mat4 m;
    m.m[0][0] = std::cos(a); m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a); m.m[2][2] = std::cos(a);
    return m;
  };
  auto rotX = [](double a) {
    Mat4 m;
    m.m[1][1] = std::cos(a); m.m[1][2] = std::sin(a);
    m.m[2][1] = -std::sin(a); m.m[2][2] = std::cos(a);
    return m;
  };
  auto rotZ = [](double a) {
    Mat4 m;
    m.m[0][0] = std::cos(a); m.m[0][1] = std::sin(a);
    m.m[1][0] = -std::sin(a); m.m[1][1] = std::cos(a);
    return m;
  };
  auto mul = [](const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        r.m[i][j] = 0;
        for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
      }
    return r;
  };
  // Row vectors apply left to right; the Y turn is by ry in the mirrored sense (a
  // left-handed turn by -ry).
  Mat4 expected = mul(mul(rotY(-ry), rotX(rx)), rotZ(rz));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(w.m[i][j], expected.m[i][j], 1e-12) << i << j;

  TransformOption option;
  option.enabled = true;
  option.matrix = rotZ(0.5);
  option.matrix.m[0][3] = 0.25;  // a last column the product keeps
  Mat4 wo = CPrimitive::WorldMatrix(Vec3{7, 8, 9}, Vec3{rx, ry, rz}, nullptr, option);
  Mat4 product = mul(expected, option.matrix);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(wo.m[i][j], product.m[i][j], 1e-12) << i << j;
  EXPECT_EQ(wo.m[3][0], 7);
  EXPECT_EQ(wo.m[3][2], 9);
}

TEST_F(PrimitiveTest, EngineCallsKeepTheCallersShadersAndApplyTheMatrix) {
  Shaders().SetVertexShader(6);
  Mat4 scale;
  scale.m[0][0] = 2;
  Primitives().Add(nullptr, nullptr, Vec3{5, 0, 0}, Vec3{});
  Primitive::DrawWithMatrix(scale);
  Primitives().Add(nullptr, nullptr, Vec3{5, 0, 0}, Vec3{});
  Primitive::Draw(false);
  auto c4 = ConstantsAt(4);
  ASSERT_EQ(c4.size(), 2u);
  EXPECT_EQ(c4[0], (std::vector<float>{2, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(c4[1], (std::vector<float>{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Shaders().GetCurrentVertexShader(), 6);
}

TEST_F(PrimitiveTest, BillboardIgnoresTheInstanceRotation) {
  Mat4& bb = m_graphics->billboard;
  bb.m[0][0] = 0;
  bb.m[0][2] = 1;
  bb.m[2][0] = -1;
  bb.m[2][2] = 0;
  bb.m[3][0] = 99;  // the translation row is not taken
  Primitives().Add(nullptr, nullptr, Vec3{1, 2, 3}, Vec3{0.4, 0.5, 0.6});
  Primitives().Add(nullptr, nullptr, Vec3{1, 2, 3}, Vec3{-2, 1, 3});
  ASSERT_TRUE(Primitives().Draw(false, true, TransformOption{}));
  auto c4 = ConstantsAt(4);
  ASSERT_EQ(c4.size(), 2u);
  EXPECT_EQ(c4[0], c4[1]);
  EXPECT_EQ(c4[0], (std::vector<float>{0, 0, -1, 1, 0, 1, 0, 2, 1, 0, 0, 3}));
}

TEST_F(PrimitiveTest, EmptyQueueMakesNoCallAndDrawEmptiesTheQueue) {
  EXPECT_TRUE(Primitives().Draw(true, false, TransformOption{}));
  EXPECT_TRUE(m_device->Calls().empty());
  Primitives().Add(nullptr, nullptr, Vec3{}, Vec3{});
  EXPECT_TRUE(Primitives().HasItems());
  Primitives().Draw(false, false, TransformOption{});
  EXPECT_FALSE(Primitives().HasItems());
  m_device->ClearCalls();
  Primitives().Draw(false, false, TransformOption{});
  EXPECT_TRUE(m_device->Calls().empty());
}

TEST_F(PrimitiveTest, QueuedAndRetainedHandlesLiveUntilClear) {
  test_support::LogCapture log;
  TextureHandle t = Textures().CreateFilled(2, 2, 0);
  VertexHandle m = Meshes().CreateBox(Vec3{1, 1, 1});
  TextureHandle kept = Textures().CreateFilled(2, 2, 0);
  Primitives().Add(t, m, Vec3{}, Vec3{});
  Primitives().Retain(kept);
  t.reset();
  m.reset();
  kept.reset();
  EXPECT_EQ(log.CountContaining("を破棄しました。"), 0u);
  Primitives().Draw(false, false, TransformOption{});
  EXPECT_EQ(log.CountContaining("を破棄しました。"), 2u);  // the queue let go of t and m
  Primitives().Clear();
  EXPECT_EQ(log.CountContaining("[info] テクスチャ (id: 3) を破棄しました。"), 1u);
}

}  // namespace
