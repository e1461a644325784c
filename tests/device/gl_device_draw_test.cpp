// What the GL device draws, read back from its render target: orientation and the pixel-centre
// rule, texture formats and dirty uploads, register files, the fixed stage, alpha test,
// alpha to coverage, culling, depth (its functions, its precision far away, clipping) and base
// vertices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device_env.h"
#include "platform/gpu_gl_device.h"
#include "platform/gpu_shader_file.h"

using namespace gpu;

namespace {

struct SpriteVertexT {
  float x, y, z, rhw;
  uint32_t color, color2;
  float u, v;
};

const VertexElement kSpriteDecl[] = {{0, 0, DeclType::Float4, DeclUsage::PositionT, 0},
                                     {0, 16, DeclType::Color, DeclUsage::Color, 0},
                                     {0, 20, DeclType::Color, DeclUsage::Color, 1},
                                     {0, 24, DeclType::Float2, DeclUsage::TexCoord, 0}};

const char* kTexturedPixel = R"(#version 330 core
in vec4 v_color0;
in vec4 v_tex0;
uniform sampler2D s0;
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(s0, v_tex0.xy) * v_color0; }
)";

class GlDraw : public testing::Test {
 protected:
  void SetUp() override { Open(SmallParams(16, 12)); }
  void Open(const PresentParameters& pp) {
    Close();
    m_dut = MakeDevice(DeviceKind::Gl, pp);
    if (!m_dut->device) GTEST_SKIP() << m_dut->skip;
    d = m_dut->device.get();
    ASSERT_EQ(d->CreateVertexDeclaration(kSpriteDecl, 4, &m_decl), kOk);
    ASSERT_EQ(d->CreateVertexBuffer(64 * 32, kUsageDynamic | kUsageWriteOnly, Pool::Default, &m_vb), kOk);
    ASSERT_EQ(d->CreateIndexBuffer(96 * 2, kUsageDynamic | kUsageWriteOnly, Format::Index16,
                                   Pool::Default, &m_ib),
              kOk);
    d->SetRenderState(RenderState::CullMode, kCullNone);
  }
  void Close() {
    if (m_vb) m_vb->Release();
    if (m_ib) m_ib->Release();
    if (m_decl) m_decl->Release();
    for (Object* o : m_owned) o->Release();
    m_owned.clear();
    m_vb = nullptr;
    m_ib = nullptr;
    m_decl = nullptr;
    m_dut.reset();
    d = nullptr;
  }
  void TearDown() override { Close(); }

  PixelShader* Pixel(const std::string& src) {
    std::string file = MakeShaderFile(ShaderStage::Pixel, src);
    PixelShader* ps = nullptr;
    EXPECT_EQ(d->CreatePixelShader(file.data(), file.size(), &ps), kOk) << src;
    if (ps) m_owned.push_back(ps);
    return ps;
  }
  VertexShader* Vertex(const std::string& src) {
    std::string file = MakeShaderFile(ShaderStage::Vertex, src);
    VertexShader* vs = nullptr;
    EXPECT_EQ(d->CreateVertexShader(file.data(), file.size(), &vs), kOk) << src;
    if (vs) m_owned.push_back(vs);
    return vs;
  }
  // A device texture filled from a system-memory copy: texel(x, y) gives each 32-bit texel.
  template <class F>
  Texture* Texture32(uint32_t w, uint32_t h, Format format, F texel) {
    Texture* staging = nullptr;
    Texture* tex = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, 1, kUsageDynamic, format, Pool::SystemMem, &staging), kOk);
    EXPECT_EQ(d->CreateTexture(w, h, 1, kUsageDynamic, format, Pool::Default, &tex), kOk);
    LockedRect lr;
    EXPECT_EQ(staging->LockRect(0, &lr, nullptr, kLockDiscard), kOk);
    const uint32_t bpp = format == Format::A8 ? 1 : format == Format::V8U8 ? 2 : 4;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t v = texel(x, y);
        std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * bpp, &v, bpp);
      }
    staging->UnlockRect(0);
    EXPECT_EQ(d->UpdateTexture(staging, tex), kOk);
    m_owned.push_back(staging);
    m_owned.push_back(tex);
    return tex;
  }
  // Quads in screen pixels, each (left, top, right, bottom, colour), texture 0..1.
  struct Quad {
    float l, t, r, b;
    uint32_t color;
    float z = 0;
  };
  // Draws the first `drawn` quads' indices (all when negative) with the base vertex, in a
  // layer of that divisor when `layer` is not 0, laid over the frame inside `region` (all of
  // it when null).
  void DrawQuads(const std::vector<Quad>& quads, int32_t baseVertex = 0, int drawn = -1,
                 uint32_t layer = 0, const std::vector<Rect>* region = nullptr) {
    const uint32_t count = static_cast<uint32_t>(drawn < 0 ? quads.size() : static_cast<size_t>(drawn));
    void* p = nullptr;
    ASSERT_EQ(m_vb->Lock(0, 0, &p, kLockDiscard), kOk);
    auto* v = static_cast<SpriteVertexT*>(p);
    for (size_t i = 0; i < quads.size(); ++i) {
      const Quad& q = quads[i];
      v[i * 4 + 0] = {q.l, q.t, q.z, 1, q.color, 0, 0, 0};
      v[i * 4 + 1] = {q.l, q.b, q.z, 1, q.color, 0, 0, 1};
      v[i * 4 + 2] = {q.r, q.t, q.z, 1, q.color, 0, 1, 0};
      v[i * 4 + 3] = {q.r, q.b, q.z, 1, q.color, 0, 1, 1};
    }
    ASSERT_EQ(m_vb->Unlock(), kOk);
    ASSERT_EQ(m_ib->Lock(0, 0, &p, kLockDiscard), kOk);
    auto* idx = static_cast<uint16_t*>(p);
    for (uint16_t i = 0; i < quads.size(); ++i) {
      const uint16_t b = static_cast<uint16_t>(i * 4);
      const uint16_t pattern[6] = {b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                                   static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 1),
                                   static_cast<uint16_t>(b + 2)};
      std::memcpy(idx + i * 6, pattern, sizeof pattern);
    }
    ASSERT_EQ(m_ib->Unlock(), kOk);
    d->SetVertexDeclaration(m_decl);
    d->SetStreamSource(0, m_vb, 0, 32);
    d->SetIndices(m_ib);
    ASSERT_EQ(d->BeginScene(), kOk);
    if (layer) {
      ASSERT_EQ(d->BeginLayer(layer), kOk);
    }
    ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, baseVertex, 0, count * 4, 0,
                                      count * 2),
              kOk);
    if (layer) {
      static const Rect kNone{};
      const Rect* rects = region ? (region->empty() ? &kNone : region->data()) : nullptr;
      ASSERT_EQ(d->EndLayer(rects, region ? static_cast<uint32_t>(region->size()) : 0), kOk);
    }
    ASSERT_EQ(d->EndScene(), kOk);
  }
  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(d->ReadBackBuffer(&px, &w, &h), kOk);
    m_width = w;
    return px;
  }
  uint32_t At(const std::vector<uint32_t>& px, int x, int y) const {
    return px[static_cast<size_t>(y) * m_width + static_cast<size_t>(x)];
  }

  std::unique_ptr<DeviceUnderTest> m_dut;
  Device* d = nullptr;
  VertexDeclaration* m_decl = nullptr;
  VertexBuffer* m_vb = nullptr;
  IndexBuffer* m_ib = nullptr;
  std::vector<Object*> m_owned;
  uint32_t m_width = 0;
};

constexpr uint32_t kClear = 0xFF102030;

}  // namespace

TEST_F(GlDraw, ClearReadsBackTopToBottom) {
  ASSERT_EQ(d->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF336699, 1.0f, 0), kOk);
  auto px = Read();
  ASSERT_EQ(px.size(), 16u * 12u);
  for (uint32_t p : px) ASSERT_EQ(p, 0xFF336699u);
  // Only the top two rows drawn red: row 0 of the read-back is the top.
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  d->SetPixelShader(nullptr);
  DrawQuads({{-0.5f, -0.5f, 15.5f, 1.5f, 0xFFFF0000}});
  px = Read();
  EXPECT_EQ(At(px, 7, 0), 0xFFFF0000u);
  EXPECT_EQ(At(px, 7, 1), 0xFFFF0000u);
  EXPECT_EQ(At(px, 7, 2), kClear);
  EXPECT_EQ(At(px, 7, 11), kClear);
}

TEST_F(GlDraw, PixelCentreRuleLandsEachTexelOnOnePixel) {
  auto texel = [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | 0x11; };
  Texture* tex = Texture32(4, 4, Format::A8R8G8B8, texel);
  d->SetTexture(0, tex);
  d->SetPixelShader(Pixel(kTexturedPixel));
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  // The quad for pixels 2..5 x 3..6, shifted by half a pixel as sprites are.
  DrawQuads({{2 - 0.5f, 3 - 0.5f, 6 - 0.5f, 7 - 0.5f, 0xFFFFFFFF}});
  auto px = Read();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(At(px, 2 + x, 3 + y), texel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))
          << x << "," << y;
  EXPECT_EQ(At(px, 1, 3), kClear);
  EXPECT_EQ(At(px, 6, 3), kClear);
  EXPECT_EQ(At(px, 2, 2), kClear);
  EXPECT_EQ(At(px, 2, 7), kClear);
}

TEST_F(GlDraw, UpdateTextureCopiesOnlyTheDirtyRegion) {
  Texture* staging = nullptr;
  Texture* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::SystemMem, &staging), kOk);
  ASSERT_EQ(d->CreateTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::Default, &tex), kOk);
  m_owned.push_back(staging);
  m_owned.push_back(tex);
  auto fill = [&](uint32_t color, const Rect* r, uint32_t flags) {
    LockedRect lr;
    ASSERT_EQ(staging->LockRect(0, &lr, r, flags), kOk);
    int w = r ? r->right - r->left : 4, h = r ? r->bottom - r->top : 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &color, 4);
    ASSERT_EQ(staging->UnlockRect(0), kOk);
  };
  fill(0xFF0000FF, nullptr, 0);
  ASSERT_EQ(d->UpdateTexture(staging, tex), kOk);
  fill(0xFFFF0000, nullptr, kLockNoDirtyUpdate);  // not part of the next upload
  Rect one{1, 2, 2, 3};
  fill(0xFF00FF00, &one, 0);
  ASSERT_EQ(d->UpdateTexture(staging, tex), kOk);
  d->SetTexture(0, tex);
  d->SetPixelShader(Pixel(kTexturedPixel));
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({{-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF}});
  auto px = Read();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(At(px, x, y), x == 1 && y == 2 ? 0xFF00FF00u : 0xFF0000FFu) << x << "," << y;
  // A whole-texture dirty mark sends the rest.
  ASSERT_EQ(staging->AddDirtyRect(nullptr), kOk);
  ASSERT_EQ(d->UpdateTexture(staging, tex), kOk);
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({{-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF}});
  px = Read();
  EXPECT_EQ(At(px, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(At(px, 1, 2), 0xFF00FF00u);
}

// A texture that makes its own mipmaps rebuilds them when a draw samples it with a mip filter,
// after every write, also while it stays bound; drawn without one, only the top level counts.
TEST_F(GlDraw, AutomaticMipmapsFollowEachWriteWhenASamplerReadsThem) {
  Texture* staging = nullptr;
  Texture* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::SystemMem, &staging), kOk);
  ASSERT_EQ(d->CreateTexture(4, 4, 0, kUsageDynamic | kUsageAutoGenMipmap, Format::A8R8G8B8,
                             Pool::Default, &tex),
            kOk);
  m_owned.push_back(staging);
  m_owned.push_back(tex);
  auto fill = [&](uint32_t color) {
    LockedRect lr;
    ASSERT_EQ(staging->LockRect(0, &lr, nullptr, kLockDiscard), kOk);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &color, 4);
    ASSERT_EQ(staging->UnlockRect(0), kOk);
    ASSERT_EQ(d->UpdateTexture(staging, tex), kOk);
  };
  d->SetTexture(0, tex);
  d->SetPixelShader(Pixel(kTexturedPixel));
  d->SetSamplerState(0, SamplerState::MinFilter, kFilterPoint);
  d->SetSamplerState(0, SamplerState::MipFilter, kFilterPoint);
  // The whole 4 x 4 texture on one pixel reads its 1 x 1 level.
  const Quad onePixel{-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF};
  for (uint32_t color : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}) {
    fill(color);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({onePixel});
    EXPECT_EQ(At(Read(), 0, 0), color);
  }
  // Without a mip filter the top level is drawn; a later mip draw still sees the latest write.
  d->SetSamplerState(0, SamplerState::MipFilter, kFilterNone);
  fill(0xFF336699u);
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({onePixel});
  EXPECT_EQ(At(Read(), 0, 0), 0xFF336699u);
  fill(0xFF884422u);
  d->SetSamplerState(0, SamplerState::MipFilter, kFilterLinear);
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({onePixel});
  EXPECT_EQ(At(Read(), 0, 0), 0xFF884422u);
}

TEST_F(GlDraw, SingleChannelFormatsSampleAsTheDeviceDefines) {
  // A8 reads (0, 0, 0, a); R32F reads (r, 1, 1, 1); V8U8 reads (u, v, 1, 1) signed.
  const char* swizzled = R"(#version 330 core
in vec4 v_tex0;
uniform sampler2D s0;
layout(location = 0) out vec4 o_color;
void main() {
  vec4 t = texture(s0, v_tex0.xy);
  o_color = vec4(t.r * 0.5 + 0.5, t.g * 0.5 + 0.5, t.b * 0.5 + 0.5, 1.0) * 0.5 + vec4(t.a * 0.5);
}
)";
  d->SetPixelShader(Pixel(swizzled));
  struct Case {
    Format format;
    uint32_t texel;
    float r, g, b, a;
  };
  float half = 0.5f;
  uint32_t halfBits;
  std::memcpy(&halfBits, &half, 4);
  const Case cases[] = {
      {Format::A8, 0xFF, 0, 0, 0, 1},
      {Format::R32F, halfBits, 0.5f, 1, 1, 1},
      {Format::V8U8, 0x817F, 1, -1, 1, 1},  // u = 127 -> 1, v = -127 -> -1
  };
  for (const Case& c : cases) {
    Texture* tex = Texture32(2, 2, c.format, [&](uint32_t, uint32_t) { return c.texel; });
    d->SetTexture(0, tex);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF}});
    auto px = Read();
    auto channel = [](float v, float a) {
      float f = (v * 0.5f + 0.5f) * 0.5f + a * 0.5f;
      return static_cast<int>(f * 255.0f + 0.5f);
    };
    uint32_t p = At(px, 0, 0);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), channel(c.r, c.a), 2) << static_cast<int>(c.format);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), channel(c.g, c.a), 2) << static_cast<int>(c.format);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), channel(c.b, c.a), 2) << static_cast<int>(c.format);
  }
}

TEST_F(GlDraw, FloatAndBoolRegistersAreDeviceState) {
  const char* ps = R"(#version 330 core
layout(std140) uniform PSConstants { vec4 c[224]; };
layout(std140) uniform PSBools { ivec4 b[16]; };
layout(location = 0) out vec4 o_color;
void main() { o_color = b[2].x != 0 ? c[5] : c[223]; }
)";
  d->SetPixelShader(Pixel(ps));
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  d->SetPixelShaderConstantF(5, red, 1);
  d->SetPixelShaderConstantF(223, blue, 1);
  struct Case {
    int32_t flag;
    uint32_t expected;
  };
  for (const Case& c : {Case{1, 0xFFFF0000u}, Case{0, 0xFF0000FFu}, Case{7, 0xFFFF0000u}}) {
    d->SetPixelShaderConstantB(2, &c.flag, 1);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    EXPECT_EQ(At(Read(), 8, 6), c.expected) << c.flag;
  }
  // Registers survive a change of program, as device state does.
  const char* other = R"(#version 330 core
layout(std140) uniform PSConstants { vec4 c[224]; };
layout(location = 0) out vec4 o_color;
void main() { o_color = c[5]; }
)";
  d->SetPixelShader(Pixel(other));
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
  EXPECT_EQ(At(Read(), 8, 6), 0xFFFF0000u);
}

TEST_F(GlDraw, FixedStageModulatesTextureAndDiffuse) {
  Texture* tex = Texture32(2, 2, Format::A8R8G8B8, [](uint32_t, uint32_t) { return 0xFF80FF40u; });
  d->SetPixelShader(nullptr);
  d->SetTexture(0, tex);
  struct Case {
    uint32_t colorOp;
    uint32_t expected;
  };
  // Diffuse 0xFF808080 (half grey).
  const Case cases[] = {{kTopModulate, 0xFF408020}, {kTopSelectArg1, 0xFF80FF40}, {kTopSelectArg2, 0xFF808080}};
  for (const Case& c : cases) {
    d->SetTextureStageState(0, TextureStageState::ColorOp, c.colorOp);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 1.5f, 1.5f, 0xFF808080}});
    uint32_t p = At(Read(), 0, 0);
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 2)
          << c.colorOp;
  }
}

TEST_F(GlDraw, AlphaTestDiscardsByReferenceAndFunction) {
  const char* ps = R"(#version 330 core
layout(std140) uniform PSConstants { vec4 c[224]; };
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 1.0, 1.0, c[0].x); }
)";
  d->SetPixelShader(Pixel(ps));
  d->SetRenderState(RenderState::AlphaBlendEnable, 0);
  d->SetRenderState(RenderState::AlphaTestEnable, 1);
  d->SetRenderState(RenderState::AlphaRef, 128);
  struct Case {
    uint32_t func;
    float alpha;
    bool drawn;
  };
  const Case cases[] = {
      {kCmpGreaterEqual, 127 / 255.0f, false}, {kCmpGreaterEqual, 128 / 255.0f, true},
      {kCmpLess, 127 / 255.0f, true},          {kCmpLess, 128 / 255.0f, false},
      {kCmpNever, 1.0f, false},                {kCmpAlways, 0.0f, true},
  };
  for (const Case& c : cases) {
    d->SetRenderState(RenderState::AlphaFunc, c.func);
    const float k[4] = {c.alpha, 0, 0, 0};
    d->SetPixelShaderConstantF(0, k, 1);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    EXPECT_EQ(At(Read(), 3, 3), c.drawn ? 0xFFFFFFFFu : kClear) << c.func << " " << c.alpha;
  }
  // Switched off, everything passes.
  d->SetRenderState(RenderState::AlphaTestEnable, 0);
  d->SetRenderState(RenderState::AlphaFunc, kCmpNever);
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
  EXPECT_EQ(At(Read(), 3, 3), 0xFFFFFFFFu);
}

TEST_F(GlDraw, AlphaToCoverageNeedsTheVendorCodeAndSamples) {
  Open(SmallParams(16, 12, Samples(4)));
  if (!d) return;
  const char* ps = R"(#version 330 core
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 1.0, 1.0, 0.5); }
)";
  d->SetPixelShader(Pixel(ps));
  d->SetRenderState(RenderState::AlphaBlendEnable, 0);
  d->SetRenderState(RenderState::AlphaTestEnable, 1);
  d->SetRenderState(RenderState::AlphaRef, 15);
  d->SetRenderState(RenderState::AlphaFunc, kCmpGreaterEqual);
  auto green = [&] {
    d->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    return static_cast<int>((At(Read(), 8, 6) >> 8) & 0xFF);
  };
  EXPECT_EQ(green(), 255);  // alpha test only: 0.5 passes whole
  d->SetRenderState(RenderState::AdaptiveTessY, FourCC('A', 'T', 'O', 'C'));
  EXPECT_NEAR(green(), 128, 40);  // about half the samples covered
  d->SetRenderState(RenderState::AdaptiveTessY, 0);
  d->SetRenderState(RenderState::PointSize, FourCC('A', '2', 'M', '1'));
  EXPECT_NEAR(green(), 128, 40);
}

TEST_F(GlDraw, CullModesFollowScreenWinding) {
  d->SetPixelShader(nullptr);
  // Quad corners are wound clockwise on screen by the quad pattern (0, 2, 1): top-left,
  // top-right, bottom-left.
  struct Case {
    uint32_t cull;
    bool drawn;
  };
  for (const Case& c : {Case{kCullNone, true}, Case{kCullCCW, true}, Case{kCullCW, false}}) {
    d->SetRenderState(RenderState::CullMode, c.cull);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFF0000}});
    EXPECT_EQ(At(Read(), 8, 6), c.drawn ? 0xFFFF0000u : kClear) << c.cull;
  }
}

TEST_F(GlDraw, DepthTestAndWrites) {
  d->SetPixelShader(nullptr);
  d->SetRenderState(RenderState::ZFunc, kCmpLessEqual);
  struct Case {
    uint32_t zenable, zwrite;
    uint32_t expected;
  };
  // Near red first, then far blue.
  const Case cases[] = {{1, 1, 0xFFFF0000}, {0, 1, 0xFF0000FF}, {1, 0, 0xFF0000FF}};
  for (const Case& c : cases) {
    d->SetRenderState(RenderState::ZEnable, c.zenable);
    d->SetRenderState(RenderState::ZWriteEnable, c.zwrite);
    d->Clear(kClearTarget | kClearZBuffer, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFF0000, 0.3f}});
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFF0000FF, 0.6f}});
    EXPECT_EQ(At(Read(), 8, 6), c.expected) << c.zenable << c.zwrite;
  }
}

TEST_F(GlDraw, VertexShaderWithBaseVertexAndVertexTexture) {
  // Untransformed positions through a vertex shader reading c0 and the vertex sampler.
  const char* vs = R"(#version 330 core
layout(std140) uniform VSConstants { vec4 c[256]; };
layout(location = 0) in vec4 a_position;
layout(location = 3) in vec4 a_color0;
uniform sampler2D vs0;
out vec4 v_color0;
void main() {
  gl_Position = vec4(a_position.xy * c[0].x, 0.5, 1.0);
  v_color0 = vec4(a_color0.rgb, 1.0) * texture(vs0, vec2(0.5)).r;
}
)";
  const char* ps = R"(#version 330 core
in vec4 v_color0;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color0; }
)";
  d->SetVertexShader(Vertex(vs));
  d->SetPixelShader(Pixel(ps));
  const float scale[4] = {1.0f / 8.0f, 0, 0, 0};
  d->SetVertexShaderConstantF(0, scale, 1);
  Texture* height = Texture32(1, 1, Format::R32F, [](uint32_t, uint32_t) { return 0x3F800000u; });
  d->SetTexture(kVertexTextureSampler0, height);
  // Quad 0 (red) covers the right half, quad 1 (green) the left half, in units of 1/8 of
  // the clip space; drawing with base vertex 4 uses quad 1's corners through quad 0's indices.
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({{0, 8, 8, -8, 0xFFFF0000}, {-8, 8, 0, -8, 0xFF00FF00}}, 4, 1);
  auto px = Read();
  EXPECT_EQ(At(px, 3, 6), 0xFF00FF00u);
  EXPECT_EQ(At(px, 12, 6), kClear);
  // Without a texture on the vertex sampler the shader reads 0.
  d->SetTexture(kVertexTextureSampler0, nullptr);
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  DrawQuads({{0, 8, 8, -8, 0xFFFF0000}}, 0);
  EXPECT_EQ(At(Read(), 12, 6), 0xFF000000u);
}

TEST_F(GlDraw, MultisampledTargetsResolveForReadBack) {
  struct Case {
    MultiSample samples;
    bool blendedEdge;
  };
  for (const Case& c : {Case{MultiSample::None, false}, Case{Samples(4), true}}) {
    Open(SmallParams(16, 12, c.samples));
    if (!d) return;
    d->SetPixelShader(nullptr);
    d->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    // The left edge at x = 3.0 runs through the centre of pixel column 3.
    DrawQuads({{3.0f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    auto px = Read();
    EXPECT_EQ(At(px, 8, 6), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 1, 6), 0xFF000000u);
    const int edge = static_cast<int>((At(px, 3, 6) >> 8) & 0xFF);
    if (c.blendedEdge) {
      EXPECT_GT(edge, 40);
      EXPECT_LT(edge, 215);
    } else {
      EXPECT_TRUE(edge == 0 || edge == 255) << edge;
    }
    // Presenting keeps the picture readable.
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_EQ(At(Read(), 8, 6), 0xFFFFFFFFu);
  }
}

TEST_F(GlDraw, WithoutShadersPositionsGoThroughTheTransformsAndMissingColoursAreWhite) {
  // Positions only: the fixed transform (row vectors, world x view x projection) places them
  // and the stage draws them white.
  VertexDeclaration* decl = nullptr;
  const VertexElement pos[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0}};
  ASSERT_EQ(d->CreateVertexDeclaration(pos, 1, &decl), kOk);
  m_owned.push_back(decl);
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(4 * 12, kUsageDynamic, Pool::Default, &vb), kOk);
  m_owned.push_back(vb);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
  // A unit square at the origin (x right, y up in clip space).
  const float square[12] = {0, 1, 0.5f, 0, 0, 0.5f, 1, 1, 0.5f, 1, 0, 0.5f};
  std::memcpy(p, square, sizeof square);
  ASSERT_EQ(vb->Unlock(), kOk);
  void* ip = nullptr;
  ASSERT_EQ(m_ib->Lock(0, 0, &ip, kLockDiscard), kOk);
  const uint16_t idx[6] = {0, 2, 1, 3, 1, 2};
  std::memcpy(ip, idx, sizeof idx);
  ASSERT_EQ(m_ib->Unlock(), kOk);
  // World: move by -1 in x (the square covers clip x -1..0, the left half); projection:
  // halve y (clip y 0..0.5, the upper quarter band of rows 3..5).
  const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1};
  const float proj[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  d->SetTransform(TransformType::World, world);
  d->SetTransform(TransformType::Projection, proj);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetTexture(0, nullptr);
  d->SetVertexDeclaration(decl);
  d->SetStreamSource(0, vb, 0, 12);
  d->SetIndices(m_ib);
  d->Clear(kClearTarget, kClear, 1.0f, 0);
  ASSERT_EQ(d->BeginScene(), kOk);
  ASSERT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kOk);
  ASSERT_EQ(d->EndScene(), kOk);
  auto px = Read();
  EXPECT_EQ(At(px, 3, 4), 0xFFFFFFFFu);   // left half, upper band
  EXPECT_EQ(At(px, 12, 4), kClear);       // right half
  EXPECT_EQ(At(px, 3, 9), kClear);        // lower half
}

TEST_F(GlDraw, OwnAntialiasingSmoothsEdgesTheEngineAskedNoSamplesFor) {
  struct Case {
    OwnAntialiasing mode;
    bool smooth;
    int tolerance = 40;  // of a half-covered edge pixel's 128
  };
  const char* halfAlpha = R"(#version 330 core
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 1.0, 1.0, 0.5); }
)";
  for (const Case& c : {Case{OwnAntialiasing::None, false}, Case{OwnAntialiasing::Multisample4, true},
                        Case{OwnAntialiasing::Supersample2x2, true},
                        // three samples across two pixels: coverage comes in thirds
                        Case{OwnAntialiasing::Supersample3x3Per2x2, true, 64}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SetOwnAntialiasing(c.mode);
    Open(SmallParams(16, 12));  // no samples asked for, as on the reference device
    SetOwnAntialiasing(OwnAntialiasing::None);
    if (!d) return;
    // The engine switches multisampling off on such a target; the device's own stays on.
    d->SetRenderState(RenderState::MultiSampleAntialias, 0);
    d->SetPixelShader(nullptr);
    d->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    // The left edge at x = 3.0 runs through the centre of pixel column 3.
    DrawQuads({{3.0f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    auto px = Read();
    ASSERT_EQ(px.size(), 16u * 12u) << "the engine sees the size it asked for";
    EXPECT_EQ(At(px, 8, 6), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 1, 6), 0xFF000000u);
    const int edge = static_cast<int>((At(px, 3, 6) >> 8) & 0xFF);
    if (c.smooth) {
      EXPECT_NEAR(edge, 128, c.tolerance);
    } else {
      EXPECT_TRUE(edge == 0 || edge == 255) << edge;
    }
    // An alpha-tested cut-out (the engine's alpha to coverage without a vendor code) keeps a
    // hard all-or-nothing coverage without own anti-aliasing and gets partial coverage with
    // multisampling (alpha to coverage); supersampling alone still tests each sample whole.
    d->SetPixelShader(Pixel(halfAlpha));
    d->SetRenderState(RenderState::AlphaBlendEnable, 0);
    d->SetRenderState(RenderState::AlphaTestEnable, 1);
    d->SetRenderState(RenderState::AlphaRef, 15);
    d->SetRenderState(RenderState::AlphaFunc, kCmpGreaterEqual);
    d->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    const auto cut = Read();
    const int covered = static_cast<int>((At(cut, 8, 6) >> 8) & 0xFF);
    if (c.mode == OwnAntialiasing::Multisample4)
      EXPECT_NEAR(covered, 128, 40);
    else
      EXPECT_EQ(covered, 255);
    // Presenting shows the same picture.
    ASSERT_EQ(d->Present(), kOk);
    EXPECT_EQ(Read(), cut);
  }
}

// With 3/2 supersampling each picture pixel is the box-filtered average of the frame pixels
// under it: in each direction a whole frame pixel and half of the next, weighted 2/3 and 1/3.
// An edge on a frame pixel's border shows those weights exactly.
TEST_F(GlDraw, ThreeHalvesSupersamplingWeighsFramePixelsByTheirShare) {
  SetOwnAntialiasing(OwnAntialiasing::Supersample3x3Per2x2);
  Open(SmallParams(16, 12));
  SetOwnAntialiasing(OwnAntialiasing::None);
  if (!d) return;
  d->SetPixelShader(nullptr);
  struct Case {
    float edge;           // in picture pixels (a pixel's centre at a whole number)
    int first, second;    // the grey of picture pixels 0 and 1 (of 255)
  };
  // Frame pixel f spans picture (2f/3 - 0.5, 2(f + 1)/3 - 0.5).
  for (const Case& c : {Case{1.0f / 6, 85, 255},   // frame pixels 1.. white
                        Case{5.0f / 6, 0, 170},    // frame pixels 2..
                        Case{-0.5f, 255, 255}}) {  // all
    SCOPED_TRACE(c.edge);
    for (bool across : {true, false}) {
      d->Clear(kClearTarget, 0xFF000000, 1.0f, 0);
      if (across)
        DrawQuads({{c.edge, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
      else
        DrawQuads({{-0.5f, c.edge, 15.5f, 11.5f, 0xFFFFFFFF}});
      const auto px = Read();
      const auto grey = [&](int i) {
        return static_cast<int>((At(px, across ? i : 6, across ? 6 : i) >> 8) & 0xFF);
      };
      EXPECT_NEAR(grey(0), c.first, 2) << (across ? "across" : "down");
      EXPECT_NEAR(grey(1), c.second, 2) << (across ? "across" : "down");
    }
  }
}

// Draws a still run passes over and the rest of a frame a close request interrupted.
TEST_F(GlDraw, SkippedDrawsSucceedButLeaveThePictureAlone) {
  for (void (*off)(bool) : {&SetDrawsSkipped, &SetFrameAbandoned}) {
    d->SetPixelShader(nullptr);
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    off(true);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});  // asserts every call succeeds
    EXPECT_EQ(d->Present(), kOk);
    off(false);
    EXPECT_EQ(At(Read(), 8, 6), kClear);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}});
    EXPECT_EQ(At(Read(), 8, 6), 0xFFFFFFFFu);
  }
}

// A layer of half the picture's size holds what was drawn in it, weighted by alpha, and how much
// of the frame shows through; laid over the frame it gives what drawing straight would have.
TEST_F(GlDraw, LayersGiveWhatDrawingStraightGives) {
  struct Case {
    const char* name;
    bool blend;
    uint32_t src, dest;
    std::vector<Quad> quads;
  };
  const Case cases[] = {
      {"half alpha over", true, kBlendSrcAlpha, kBlendInvSrcAlpha,
       {{-0.5f, -0.5f, 15.5f, 11.5f, 0x80FFFFFF}}},
      {"two in turn, the order kept", true, kBlendSrcAlpha, kBlendInvSrcAlpha,
       {{-0.5f, -0.5f, 15.5f, 11.5f, 0x80FF0000}, {-0.5f, -0.5f, 15.5f, 11.5f, 0x400000FF}}},
      {"added", true, kBlendOne, kBlendOne, {{-0.5f, -0.5f, 15.5f, 11.5f, 0x20404040}}},
      {"unblended", false, kBlendOne, kBlendZero, {{-0.5f, -0.5f, 15.5f, 11.5f, 0x3000FF00}}},
  };
  auto channel = [](uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); };
  for (OwnAntialiasing mode : {OwnAntialiasing::None, OwnAntialiasing::Supersample3x3Per2x2}) {
    SetOwnAntialiasing(mode);
    Open(SmallParams(16, 12));
    SetOwnAntialiasing(OwnAntialiasing::None);
    if (!d) return;
    d->SetPixelShader(Pixel(R"(#version 330 core
in vec4 v_color0;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color0; }
)"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == OwnAntialiasing::None ? "" : ", supersampled"));
      d->SetRenderState(RenderState::AlphaBlendEnable, c.blend ? 1 : 0);
      d->SetRenderState(RenderState::SrcBlend, c.src);
      d->SetRenderState(RenderState::DestBlend, c.dest);
      std::vector<uint32_t> straight, layered;
      for (uint32_t layer : {0u, 2u}) {
        d->Clear(kClearTarget, kClear, 1.0f, 0);
        DrawQuads(c.quads, 0, -1, layer);  // one draw, its quads in order
        (layer ? layered : straight) = Read();
      }
      // Every pixel, the frame's corners included.
      for (int y : {0, 6, 11})
        for (int x : {0, 8, 15})
          for (int shift : {0, 8, 16})
            EXPECT_NEAR(channel(At(layered, x, y), shift), channel(At(straight, x, y), shift), 2)
                << x << "," << y << " channel " << shift;
    }
    d->SetRenderState(RenderState::AlphaBlendEnable, 0);
    // The layer lands where it was drawn (top left, not mirrored), and where nothing was drawn
    // in it the frame stays exactly as it was.
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF}}, 0, -1, 2);
    const auto px = Read();
    EXPECT_EQ(At(px, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(At(px, 1, 9), kClear);
    EXPECT_EQ(At(px, 12, 1), kClear);
    EXPECT_EQ(At(px, 15, 11), kClear);
    // Laid only inside a region, the layer's pixels elsewhere are dropped; an empty region
    // lays nothing.
    const std::vector<Rect> region = {{2, 2, 10, 8}, {12, 0, 16, 3}};
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}}, 0, -1, 2, &region);
    const auto inside = Read();
    for (const auto& [x, y] : {std::pair{3, 3}, {8, 6}, {14, 1}})
      EXPECT_EQ(At(inside, x, y), 0xFFFFFFFFu) << x << "," << y;
    for (const auto& [x, y] : {std::pair{0, 0}, {0, 6}, {12, 10}, {6, 10}, {14, 6}})
      EXPECT_EQ(At(inside, x, y), kClear) << x << "," << y;
    const std::vector<Rect> none;
    d->Clear(kClearTarget, kClear, 1.0f, 0);
    DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF}}, 0, -1, 2, &none);
    EXPECT_EQ(At(Read(), 8, 6), kClear);
  }
}

TEST_F(GlDraw, LayersOpenOnlyInASceneOneAtATime) {
  EXPECT_EQ(d->BeginLayer(2), kErrInvalidCall) << "outside a scene";
  EXPECT_EQ(d->EndLayer(nullptr, 0), kErrInvalidCall) << "none open";
  ASSERT_EQ(d->BeginScene(), kOk);
  EXPECT_EQ(d->BeginLayer(0), kErrInvalidCall);
  ASSERT_EQ(d->BeginLayer(2), kOk);
  EXPECT_EQ(d->BeginLayer(2), kErrInvalidCall) << "layers do not nest";
  EXPECT_EQ(d->Clear(kClearTarget, kClear, 1.0f, 0), kErrInvalidCall);
  ASSERT_EQ(d->EndScene(), kOk);
  // The present lays the open layer over the frame and closes it.
  EXPECT_EQ(d->Present(), kOk);
  EXPECT_EQ(d->EndLayer(nullptr, 0), kErrInvalidCall);
  EXPECT_EQ(d->Clear(kClearTarget, kClear, 1.0f, 0), kOk);
}

namespace {

// A camera as the engine builds one (row vectors, view looking down +z, depth 0 at the near
// plane and 1 at the far plane), and world-space quads seen through it.
struct Camera3D {
  double eye[3], right[3], up[3], ahead[3];
  double viewProjection[4][4];  // world -> clip
  double view[4][4], projection[4][4];
};

Camera3D LookAlong(const double eye[3], const double dir[3], double nearPlane, double farPlane,
                   double aspect, bool orthographic = false) {
  Camera3D c{};
  auto norm = [](double* v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  for (int i = 0; i < 3; ++i) {
    c.eye[i] = eye[i];
    c.ahead[i] = dir[i];
  }
  norm(c.ahead);
  const double worldUp[3] = {0, 1, 0};
  c.right[0] = worldUp[1] * c.ahead[2] - worldUp[2] * c.ahead[1];
  c.right[1] = worldUp[2] * c.ahead[0] - worldUp[0] * c.ahead[2];
  c.right[2] = worldUp[0] * c.ahead[1] - worldUp[1] * c.ahead[0];
  norm(c.right);
  c.up[0] = c.ahead[1] * c.right[2] - c.ahead[2] * c.right[1];
  c.up[1] = c.ahead[2] * c.right[0] - c.ahead[0] * c.right[2];
  c.up[2] = c.ahead[0] * c.right[1] - c.ahead[1] * c.right[0];
  const double* axes[3] = {c.right, c.up, c.ahead};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) c.view[i][j] = axes[j][i];
    c.view[3][j] = -(axes[j][0] * eye[0] + axes[j][1] * eye[1] + axes[j][2] * eye[2]);
  }
  c.view[3][3] = 1;
  const double s = 1.0 / std::tan(M_PI / 6.0);  // 60 degrees vertically
  c.projection[0][0] = s * aspect;
  c.projection[1][1] = s;
  if (orthographic) {
    // A view 2 x farPlane units wide and high; depth 0..1 between the planes, w = 1.
    c.projection[0][0] = c.projection[1][1] = 1.0 / farPlane;
    c.projection[2][2] = 1.0 / (farPlane - nearPlane);
    c.projection[3][2] = -nearPlane / (farPlane - nearPlane);
    c.projection[3][3] = 1;
  } else {
    c.projection[2][2] = farPlane / (farPlane - nearPlane);
    c.projection[2][3] = 1;
    c.projection[3][2] = -nearPlane * farPlane / (farPlane - nearPlane);
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += c.view[i][k] * c.projection[k][j];
      c.viewProjection[i][j] = sum;
    }
  return c;
}

struct WorldVertex {
  float x, y, z;
  uint32_t color;
};

const VertexElement kWorldDecl[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                    {0, 12, DeclType::Color, DeclUsage::Color, 0}};

// Clip position from the transposed world-view-projection in c0..c3, as the engine's shaders.
const char* kWorldVertexShader = R"(#version 330 core
layout(std140) uniform VSConstants { vec4 c[256]; };
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 a_color0;
out vec4 v_color0;
void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  v_color0 = a_color0;
}
)";

const char* kColorPixelShader = R"(#version 330 core
in vec4 v_color0;
layout(location = 0) out vec4 o_color;
void main() { o_color = v_color0; }
)";

}  // namespace

class GlDepth : public GlDraw {
 protected:
  void SetUp() override {
    GlDraw::SetUp();
    if (!d) return;
    ASSERT_EQ(d->CreateVertexDeclaration(kWorldDecl, 2, &m_worldDecl), kOk);
    m_owned.push_back(m_worldDecl);
    ASSERT_EQ(d->CreateVertexBuffer(16 * sizeof(WorldVertex), kUsageDynamic, Pool::Default,
                                    &m_worldVb),
              kOk);
    m_owned.push_back(m_worldVb);
    m_vertexShader = Vertex(kWorldVertexShader);
    m_pixelShader = Pixel(kColorPixelShader);
  }

  // Through the vertex shader (the matrix in c0..c3) or the fixed transform (view and
  // projection as the device's transforms).
  void UseCamera(const Camera3D& cam, bool shader) {
    if (shader) {
      float columns[16];
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) columns[j * 4 + i] = static_cast<float>(cam.viewProjection[i][j]);
      d->SetVertexShaderConstantF(0, columns, 4);
      d->SetVertexShader(m_vertexShader);
      d->SetPixelShader(m_pixelShader);
    } else {
      float view[16], projection[16];
      for (int i = 0; i < 16; ++i) {
        view[i] = static_cast<float>(cam.view[i / 4][i % 4]);
        projection[i] = static_cast<float>(cam.projection[i / 4][i % 4]);
      }
      d->SetTransform(TransformType::View, view);
      d->SetTransform(TransformType::Projection, projection);
      d->SetVertexShader(nullptr);
      d->SetPixelShader(nullptr);
      d->SetTexture(0, nullptr);
    }
  }

  // A square of half-size `half` at `distance` along the camera's view, turned by `tilt`
  // radians about the camera's up axis.
  void DrawFacingQuad(const Camera3D& cam, double distance, double half, double tilt,
                      uint32_t color) {
    double centre[3], across[3];
    for (int i = 0; i < 3; ++i) {
      centre[i] = cam.eye[i] + cam.ahead[i] * distance;
      across[i] = cam.right[i] * std::cos(tilt) + cam.ahead[i] * std::sin(tilt);
    }
    const double corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    void* p = nullptr;
    ASSERT_EQ(m_worldVb->Lock(0, 0, &p, kLockDiscard), kOk);
    auto* v = static_cast<WorldVertex*>(p);
    for (int k = 0; k < 4; ++k) {
      double at[3];
      for (int i = 0; i < 3; ++i)
        at[i] = centre[i] + (across[i] * corners[k][0] + cam.up[i] * corners[k][1]) * half;
      v[k] = {static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2]), color};
    }
    ASSERT_EQ(m_worldVb->Unlock(), kOk);
    d->SetVertexDeclaration(m_worldDecl);
    d->SetStreamSource(0, m_worldVb, 0, sizeof(WorldVertex));
    ASSERT_EQ(d->BeginScene(), kOk);
    ASSERT_EQ(d->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    ASSERT_EQ(d->EndScene(), kOk);
  }

  int CountOf(const std::vector<uint32_t>& px, uint32_t color) const {
    return static_cast<int>(std::count(px.begin(), px.end(), color));
  }

  VertexDeclaration* m_worldDecl = nullptr;
  VertexBuffer* m_worldVb = nullptr;
  VertexShader* m_vertexShader = nullptr;
  PixelShader* m_pixelShader = nullptr;
};

TEST_F(GlDepth, FarSurfacesAUnitApartKeepTheirOrder) {
  // The engine's projection (near 0.001, far 2048) from a camera high over a city, looking at
  // two parallel walls 600 units away and 1 unit apart, turned so their depth runs across the
  // picture. A 24-bit buffer steps ~20 units there: the walls share steps and the one drawn
  // second shows through in bands. Every pixel must show the nearer wall, whichever comes
  // first and whether the nearer wins ties or not.
  const double eye[3] = {36.9, 70.0, 260.0};
  const double dir[3] = {0.31, -0.08, -1.0};
  struct Case {
    bool shader;
    uint32_t func;
    bool nearFirst;
  };
  const Case cases[] = {{true, kCmpLessEqual, true}, {true, kCmpLessEqual, false},
                        {true, kCmpLess, false},     {false, kCmpLessEqual, true},
                        {false, kCmpLess, false}};
  const Camera3D cam = LookAlong(eye, dir, 0.001, 2048, 12.0 / 16.0);
  constexpr uint32_t kNear = 0xFFFF0000, kFar = 0xFF0000FF;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shader " << c.shader << " func " << c.func
                                    << " near first " << c.nearFirst);
    UseCamera(cam, c.shader);
    d->SetRenderState(RenderState::ZEnable, 1);
    d->SetRenderState(RenderState::ZWriteEnable, 1);
    d->SetRenderState(RenderState::ZFunc, c.func);
    d->Clear(kClearTarget | kClearZBuffer, kClear, 1.0f, 0);
    for (int k = 0; k < 2; ++k) {
      const bool nearOne = (k == 0) == c.nearFirst;
      DrawFacingQuad(cam, nearOne ? 600.0 : 601.0, 2000.0, 0.5, nearOne ? kNear : kFar);
    }
    const auto px = Read();
    EXPECT_EQ(CountOf(px, kNear), static_cast<int>(px.size())) << CountOf(px, kFar) << " far pixels";
  }
}

TEST_F(GlDepth, NearAndFarPlanesStillClipAndOrthographicDepthOrders) {
  // Near 1 and far 100: only what lies between is drawn.
  const double eye[3] = {0, 0, 0};
  const double dir[3] = {0, 0, 1};
  struct Case {
    bool shader, orthographic;
    double distance;
    bool drawn;
  };
  const Case cases[] = {{true, false, 0.5, false}, {true, false, 50, true},  {true, false, 150, false},
                        {false, false, 0.5, false}, {false, false, 50, true}, {false, false, 150, false},
                        {true, true, 0.5, false},  {true, true, 50, true},   {true, true, 150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shader " << c.shader << " orthographic " << c.orthographic
                                    << " at " << c.distance);
    const Camera3D cam = LookAlong(eye, dir, 1, 100, 12.0 / 16.0, c.orthographic);
    UseCamera(cam, c.shader);
    d->SetRenderState(RenderState::ZEnable, 1);
    d->SetRenderState(RenderState::ZFunc, kCmpLessEqual);
    d->Clear(kClearTarget | kClearZBuffer, kClear, 1.0f, 0);
    DrawFacingQuad(cam, c.distance, 1000.0, 0.0, 0xFFFFFFFF);
    EXPECT_EQ(At(Read(), 8, 6), c.drawn ? 0xFFFFFFFFu : kClear);
  }
  // Orthographic depth (w = 1) still orders: the nearer of two walls 0.05 apart, drawn second
  // or first, wins.
  const Camera3D ortho = LookAlong(eye, dir, 1, 100, 12.0 / 16.0, true);
  UseCamera(ortho, true);
  for (bool nearFirst : {true, false}) {
    d->Clear(kClearTarget | kClearZBuffer, kClear, 1.0f, 0);
    DrawFacingQuad(ortho, nearFirst ? 40.0 : 40.05, 1000.0, 0.0, nearFirst ? 0xFFFF0000 : 0xFF0000FF);
    DrawFacingQuad(ortho, nearFirst ? 40.05 : 40.0, 1000.0, 0.0, nearFirst ? 0xFF0000FF : 0xFFFF0000);
    EXPECT_EQ(At(Read(), 8, 6), 0xFFFF0000u) << nearFirst;
  }
}

TEST_F(GlDraw, DepthFunctionsCompareWithClearedAndGivenDepthAsCallersSeeThem) {
  // Depth cleared to 0.5, then a pre-transformed quad at 0.25, 0.5 or 0.75 with each function.
  d->SetPixelShader(nullptr);
  d->SetRenderState(RenderState::ZEnable, 1);
  d->SetRenderState(RenderState::ZWriteEnable, 0);
  struct Case {
    uint32_t func;
    bool at25, at50, at75;
  };
  const Case cases[] = {{kCmpNever, false, false, false},      {kCmpLess, true, false, false},
                        {kCmpEqual, false, true, false},       {kCmpLessEqual, true, true, false},
                        {kCmpGreater, false, false, true},     {kCmpNotEqual, true, false, true},
                        {kCmpGreaterEqual, false, true, true}, {kCmpAlways, true, true, true}};
  for (const Case& c : cases) {
    d->SetRenderState(RenderState::ZFunc, c.func);
    const bool expected[3] = {c.at25, c.at50, c.at75};
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    for (int k = 0; k < 3; ++k) {
      d->Clear(kClearTarget | kClearZBuffer, kClear, 0.5f, 0);
      DrawQuads({{-0.5f, -0.5f, 15.5f, 11.5f, 0xFFFFFFFF, depths[k]}});
      EXPECT_EQ(At(Read(), 8, 6), expected[k] ? 0xFFFFFFFFu : kClear)
          << "function " << c.func << " at " << depths[k];
    }
  }
}
