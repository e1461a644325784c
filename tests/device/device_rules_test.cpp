// The rules every device keeps, checked on the fake and on the GL device alike: pools and
// locks, dirty regions, the reset rule, lost-device results and index ranges.
#include <cstring>
#include <vector>

#include "device_env.h"
#include "platform/gpu_gl_device.h"
#include "platform/gpu_shader_file.h"

using namespace gpu;

// Each TEST_P body runs once per DeviceKind, and googletest builds a new fixture for every run, so
// bound state, open locks and planned losses do not carry over between tests.
class DeviceRules : public testing::TestWithParam<DeviceKind> {
 protected:
  void SetUp() override {
    m_dut = MakeDevice(GetParam());
    // A skip in SetUp also keeps the test body from running, so the bodies can use d without
    // checking it for null.
    SKIP_WITHOUT(m_dut);
    d = m_dut->device.get();
  }
  std::unique_ptr<DeviceUnderTest> m_dut;
  // Borrowed from m_dut, which owns the device. Tests must not release it.
  Device* d = nullptr;
};

TEST_P(DeviceRules, TextureLocksFollowPoolAndUsage) {
  struct Case {
    const char* name;
    Pool pool;
    uint32_t usage;
    uint32_t flags;
    Result expected;
  };
  // Two rules meet here: a device-pool texture can be locked only if it is dynamic, and discard
  // needs dynamic usage in either pool.
  const Case cases[] = {
      {"system memory", Pool::SystemMem, 0, 0, kOk},
      {"system memory, discard without dynamic", Pool::SystemMem, 0, kLockDiscard, kErrInvalidCall},
      {"dynamic system memory, discard", Pool::SystemMem, kUsageDynamic, kLockDiscard, kOk},
      {"device texture, not dynamic", Pool::Default, 0, 0, kErrInvalidCall},
      {"device texture, dynamic", Pool::Default, kUsageDynamic, kLockDiscard, kOk},
  };
  for (const Case& c : cases) {
    Texture* t = nullptr;
    ASSERT_EQ(d->CreateTexture(8, 4, 1, c.usage, Format::A8R8G8B8, c.pool, &t), kOk) << c.name;
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, c.flags), c.expected) << c.name;
    if (c.expected == kOk) {
      // Eight texels of four bytes make 32, the least a row can take. The pitch may be larger, so
      // code must step by pitch and not by width.
      EXPECT_GE(lr.pitch, 32) << c.name;
      EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), kErrInvalidCall) << c.name << ": locked twice";
      EXPECT_EQ(t->UnlockRect(0), kOk) << c.name;
    }
    // Runs for every case. After a good lock it is a second unlock, and after a refused one it
    // shows that the failed LockRect left nothing locked.
    EXPECT_EQ(t->UnlockRect(0), kErrInvalidCall) << c.name << ": not locked";
    t->Release();
  }
  Texture* t = nullptr;
  EXPECT_EQ(d->CreateTexture(0, 4, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &t), kErrInvalidCall);
  EXPECT_EQ(d->CreateTexture(4, 4, 1, 0, Format::D24S8, Pool::SystemMem, &t), kErrInvalidCall);
  EXPECT_EQ(d->CreateTexture(4, 4, 1, kUsageAutoGenMipmap, Format::A8R8G8B8, Pool::SystemMem, &t),
            kErrInvalidCall);
  // A 4x4 texture has three levels, 4x4, 2x2 and 1x1, so asking for four is refused.
  EXPECT_EQ(d->CreateTexture(4, 4, 4, 0, Format::A8R8G8B8, Pool::SystemMem, &t), kErrInvalidCall);
}

TEST_P(DeviceRules, LockedRectanglesAddressTheirFirstTexel) {
  Texture* t = nullptr;
  ASSERT_EQ(d->CreateTexture(6, 5, 1, kUsageDynamic, Format::A8, Pool::SystemMem, &t), kOk);
  LockedRect whole, part;
  ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), kOk);
  ASSERT_EQ(t->UnlockRect(0), kOk);
  // Left 2, top 3, right 5, bottom 5, with the right and bottom edges exclusive. At one byte per
  // texel the first one lies three rows and two bytes in.
  Rect r{2, 3, 5, 5};
  ASSERT_EQ(t->LockRect(0, &part, &r, 0), kOk);
  EXPECT_EQ(part.pitch, whole.pitch);
  // Compares addresses from two separate locks, so it also needs the system-memory texture to keep
  // its storage in place between them.
  EXPECT_EQ(static_cast<uint8_t*>(part.bits) - static_cast<uint8_t*>(whole.bits), 3 * whole.pitch + 2);
  ASSERT_EQ(t->UnlockRect(0), kOk);
  // The right edge, 7, is past the width of 6. The next rectangle lies inside the texture but has
  // no width, and that is refused as well.
  Rect outside{4, 0, 7, 1};
  EXPECT_EQ(t->LockRect(0, &part, &outside, 0), kErrInvalidCall);
  Rect empty{2, 2, 2, 3};
  EXPECT_EQ(t->LockRect(0, &part, &empty, 0), kErrInvalidCall);
  t->Release();
}

TEST_P(DeviceRules, BufferLocks) {
  VertexBuffer* dyn = nullptr;
  VertexBuffer* fixed = nullptr;
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, Pool::Default, &dyn), kOk);
  ASSERT_EQ(d->CreateVertexBuffer(64, 0, Pool::SystemMem, &fixed), kOk);
  ASSERT_EQ(d->CreateIndexBuffer(12, kUsageDynamic, Format::Index16, Pool::Default, &ib), kOk);
  void* p = nullptr;
  struct Case {
    const char* name;
    VertexBuffer* b;
    uint32_t offset, size, flags;
    Result expected;
  };
  // Both vertex buffers hold 64 bytes. Size 0 means up to the end, so offset 48 locks the last 16
  // bytes, while 48 plus 32 reaches 80 and is refused.
  const Case cases[] = {
      {"whole, discard", dyn, 0, 0, kLockDiscard, kOk},
      {"range, no-overwrite", dyn, 32, 32, kLockNoOverwrite, kOk},
      {"to the end", dyn, 48, 0, 0, kOk},
      {"past the end", dyn, 48, 32, 0, kErrInvalidCall},
      {"read-only with discard", dyn, 0, 0, kLockReadOnly | kLockDiscard, kErrInvalidCall},
      {"discard without dynamic", fixed, 0, 0, kLockDiscard, kErrInvalidCall},
      {"read-only", fixed, 0, 0, kLockReadOnly, kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.b->Lock(c.offset, c.size, &p, c.flags), c.expected) << c.name;
    // Only a granted lock is undone, so each case starts with its buffer unlocked.
    if (c.expected == kOk) {
      EXPECT_EQ(c.b->Unlock(), kOk) << c.name;
    }
  }
  ASSERT_EQ(fixed->Lock(0, 0, &p, 0), kOk);
  EXPECT_EQ(fixed->Lock(0, 0, &p, 0), kErrInvalidCall);
  EXPECT_EQ(fixed->Unlock(), kOk);
  // A colour format cannot hold indices. The live ib is passed as the output on purpose or not at
  // all: GetDesc and Release below still use it, so the refused call must leave the pointer alone.
  EXPECT_EQ(d->CreateIndexBuffer(12, 0, Format::A8R8G8B8, Pool::Default, &ib), kErrInvalidCall);
  BufferDesc desc;
  ASSERT_EQ(ib->GetDesc(&desc), kOk);
  EXPECT_EQ(desc.size, 12u);
  EXPECT_EQ(desc.format, Format::Index16);
  dyn->Release();
  fixed->Release();
  ib->Release();
}

// Three things hold the reset back: a texture, a vertex buffer and a back buffer surface. They are
// released one at a time with a Reset after each, so every one of them is shown to block it by
// itself or with the rest.
TEST_P(DeviceRules, ResetNeedsEveryDevicePoolResourceAndSurfaceGone) {
  Texture* staging = nullptr;
  Texture* tex = nullptr;
  VertexBuffer* vb = nullptr;
  Surface* rt = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::SystemMem, &staging), kOk);
  ASSERT_EQ(d->CreateTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::Default, &tex), kOk);
  ASSERT_EQ(d->CreateVertexBuffer(32, kUsageDynamic, Pool::Default, &vb), kOk);
  // GetRenderTarget hands out a reference that the caller must release. Until then it counts
  // against Reset, although the test did not create the surface.
  ASSERT_EQ(d->GetRenderTarget(0, &rt), kOk);
  // Set to something other than the default, so that the check after the reset can tell a restored
  // state from an untouched one.
  ASSERT_EQ(d->SetRenderState(RenderState::CullMode, kCullNone), kOk);
  PresentParameters bigger = SmallParams(48, 24);
  EXPECT_EQ(d->Reset(bigger), kErrInvalidCall);
  tex->Release();
  EXPECT_EQ(d->Reset(bigger), kErrInvalidCall);
  vb->Release();
  EXPECT_EQ(d->Reset(bigger), kErrInvalidCall);
  rt->Release();
  EXPECT_EQ(d->Reset(bigger), kOk);  // system-memory resources may stay
  uint32_t cull = 0;
  ASSERT_EQ(d->GetRenderState(RenderState::CullMode, &cull), kOk);
  EXPECT_EQ(cull, kCullCCW);  // back at its default
  std::vector<uint32_t> pixels;
  uint32_t w = 0, h = 0;
  ASSERT_EQ(d->ReadBackBuffer(&pixels, &w, &h), kOk);
  EXPECT_EQ(w, 48u);
  EXPECT_EQ(h, 24u);
  // The earlier surface was released before the reset, so the target is fetched anew and must have
  // the new size.
  ASSERT_EQ(d->GetRenderTarget(0, &rt), kOk);
  SurfaceDesc desc;
  ASSERT_EQ(rt->GetDesc(&desc), kOk);
  EXPECT_EQ(desc.width, 48u);
  rt->Release();
  staging->Release();
}

TEST_P(DeviceRules, SceneAndClearRules) {
  EXPECT_EQ(d->EndScene(), kErrInvalidCall);
  ASSERT_EQ(d->BeginScene(), kOk);
  EXPECT_EQ(d->BeginScene(), kErrInvalidCall);
  EXPECT_EQ(d->Present(), kErrInvalidCall);  // not inside a scene
  ASSERT_EQ(d->EndScene(), kOk);
  EXPECT_EQ(d->Present(), kOk);
  // Clear works outside a scene too, and all three parts can be cleared because SmallParams asks
  // for a depth format with stencil.
  EXPECT_EQ(d->Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF00FF00, 1.0f, 0), kOk);
  // A depth buffer without stencil bits cannot clear stencil.
  PresentParameters pp = SmallParams();
  pp.autoDepthStencilFormat = Format::D16;
  ASSERT_EQ(d->Reset(pp), kOk);
  EXPECT_EQ(d->Clear(kClearTarget | kClearStencil, 0, 1.0f, 0), kErrInvalidCall);
  // The same device still clears colour and depth, so the stencil flag alone caused the refusal
  // above.
  EXPECT_EQ(d->Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0), kOk);
}

TEST_P(DeviceRules, SamplersAndRegisterFilesHaveTheirLimits) {
  Texture* sys = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, Format::R32F, Pool::SystemMem, &sys), kOk);
  EXPECT_EQ(d->SetTexture(kVertexTextureSampler0, nullptr), kOk);
  // The slot number is checked even when null is passed to unbind a texture.
  EXPECT_EQ(d->SetTexture(4, nullptr), kErrInvalidCall);
  EXPECT_EQ(d->SetTexture(0, sys), kErrInvalidCall);  // only device textures draw
  EXPECT_EQ(d->SetSamplerState(256, SamplerState::MinFilter, kFilterLinear), kErrInvalidCall);
  // Eight floats fill two registers of four, enough data for the largest call below, so a refusal
  // comes from the register range alone.
  float f[8] = {};
  int32_t b[2] = {1, 0};
  // Start plus count must stay within the file. For vertex floats 255 + 1 = 256 fits and 255 + 2 =
  // 257 does not; pixel floats end at 224 and the booleans at 16.
  EXPECT_EQ(d->SetVertexShaderConstantF(255, f, 1), kOk);
  EXPECT_EQ(d->SetVertexShaderConstantF(255, f, 2), kErrInvalidCall);
  EXPECT_EQ(d->SetPixelShaderConstantF(223, f, 1), kOk);
  EXPECT_EQ(d->SetPixelShaderConstantF(224, f, 1), kErrInvalidCall);
  EXPECT_EQ(d->SetVertexShaderConstantB(15, b, 1), kOk);
  EXPECT_EQ(d->SetPixelShaderConstantB(15, b, 2), kErrInvalidCall);
  sys->Release();
}

TEST_P(DeviceRules, DeclarationsMapUsagesOnce) {
  VertexDeclaration* decl = nullptr;
  // The elements are packed without gaps: 16 bytes of position, two 4-byte colours at 16 and 20,
  // then 8 bytes of texture coordinates at 24, for a 32-byte vertex.
  const VertexElement sprite[] = {{0, 0, DeclType::Float4, DeclUsage::PositionT, 0},
                                  {0, 16, DeclType::Color, DeclUsage::Color, 0},
                                  {0, 20, DeclType::Color, DeclUsage::Color, 1},
                                  {0, 24, DeclType::Float2, DeclUsage::TexCoord, 0}};
  ASSERT_EQ(d->CreateVertexDeclaration(sprite, 4, &decl), kOk);
  EXPECT_EQ(decl->Elements().size(), 4u);
  decl->Release();
  // Position and PositionT count as the same usage, so one declaration cannot hold both.
  const VertexElement twice[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                 {0, 12, DeclType::Float4, DeclUsage::PositionT, 0}};
  EXPECT_EQ(d->CreateVertexDeclaration(twice, 2, &decl), kErrInvalidCall);
  // Colour indices 0 and 1 were accepted above, and 2 is beyond them. The next case shows that
  // elements may not come from stream 1.
  const VertexElement color2[] = {{0, 0, DeclType::Color, DeclUsage::Color, 2}};
  EXPECT_EQ(d->CreateVertexDeclaration(color2, 1, &decl), kErrInvalidCall);
  const VertexElement stream1[] = {{1, 0, DeclType::Float3, DeclUsage::Position, 0}};
  EXPECT_EQ(d->CreateVertexDeclaration(stream1, 1, &decl), kErrInvalidCall);
}

TEST_P(DeviceRules, IndexedDrawsStayInsideTheirBuffers) {
  VertexDeclaration* decl = nullptr;
  const VertexElement pos[] = {{0, 0, DeclType::Float4, DeclUsage::PositionT, 0}};
  ASSERT_EQ(d->CreateVertexDeclaration(pos, 1, &decl), kOk);
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(8 * 16, kUsageDynamic, Pool::Default, &vb), kOk);  // 8 vertices
  ASSERT_EQ(d->CreateIndexBuffer(6 * 2, kUsageDynamic, Format::Index16, Pool::Default, &ib), kOk);
  void* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, kLockDiscard), kOk);
  // Two triangles over four corners, 0-2-1 and 3-1-2, which fill the six-index buffer exactly.
  const uint16_t quad[6] = {0, 2, 1, 3, 1, 2};
  std::memcpy(p, quad, sizeof quad);
  ASSERT_EQ(ib->Unlock(), kOk);
  ASSERT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
  std::memset(p, 0, 8 * 16);
  ASSERT_EQ(vb->Unlock(), kOk);
  d->SetVertexDeclaration(decl);
  // The stride of 16 matches the single Float4 element. These bindings stay in place for all the
  // draws below.
  d->SetStreamSource(0, vb, 0, 16);
  d->SetIndices(ib);
  EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kErrInvalidCall)
      << "outside a scene";
  ASSERT_EQ(d->BeginScene(), kOk);
  // Base vertex 4 is added to indices 0 to 3, so the draw reads vertices 4 to 7, the last ones in
  // the buffer of eight.
  EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 4, 0, 2), kOk);
  // One triangle from index 3 uses indices 3 to 5 and just fits. Two would need nine indices where
  // the buffer has six.
  EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 3, 1), kOk);
  EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 3, 2), kErrInvalidCall)
      << "more indices than the buffer holds";
  // A draw of zero primitives is an error, so callers with nothing to draw must leave the call
  // out.
  EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 0), kErrInvalidCall);
  ASSERT_EQ(d->EndScene(), kOk);
  // A freed buffer is no longer bound.
  vb->Release();
  ASSERT_EQ(d->BeginScene(), kOk);
  // The same range would fit the buffers, so the refusal comes from the missing vertex buffer. The
  // index buffer and declaration are still alive here.
  EXPECT_EQ(d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kErrInvalidCall);
  ASSERT_EQ(d->EndScene(), kOk);
  ib->Release();
  decl->Release();
}

TEST_P(DeviceRules, ShadersOnlyFromShaderFiles) {
  // MakeShaderFile packs the source together with its stage, which lets the device tell the two
  // kinds apart when it creates a shader.
  const std::string vs = gpu::MakeShaderFile(ShaderStage::Vertex,
                                             "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n");
  const std::string ps = gpu::MakeShaderFile(
      ShaderStage::Pixel,
      "#version 330 core\nlayout(location = 0) out vec4 o_color;\nvoid main() { o_color = vec4(1.0); }\n");
  VertexShader* v = nullptr;
  PixelShader* p = nullptr;
  ASSERT_EQ(d->CreateVertexShader(vs.data(), vs.size(), &v), kOk);
  ASSERT_EQ(d->CreatePixelShader(ps.data(), ps.size(), &p), kOk);
  // A vertex file is refused as a pixel shader. Here and in the next refusal the output pointer
  // must stay as it was, because p and v are released at the end.
  EXPECT_EQ(d->CreatePixelShader(vs.data(), vs.size(), &p), kErrInvalidCall);
  const char tokens[] = "\x00\x02\xFF\xFF";  // anything that is not the shader file
  EXPECT_EQ(d->CreateVertexShader(tokens, 4, &v), kErrInvalidCall);
  v->Release();
  p->Release();
}

// Two losses are planned, each reporting lost for one poll. The first is followed through every
// step, and the second shows that a loss can strike again right after a successful reset.
TEST_P(DeviceRules, InjectedLossGoesThroughNotResetToReset) {
  // The cast is valid only for the fake device, so the parameter decides which way the loss is
  // injected.
  if (GetParam() == DeviceKind::Fake)
    static_cast<FakeDevice*>(d)->LoseOnPresent(2, 1);
  else
    ASSERT_TRUE(GlSimulateDeviceLoss(d, 2, 1));
  EXPECT_EQ(d->TestCooperativeLevel(), kOk);
  EXPECT_EQ(d->Present(), kErrDeviceLost);
  EXPECT_EQ(d->Reset(SmallParams()), kErrDeviceLost);  // not yet
  // This poll uses up the one planned lost answer, so the next one reports that a reset may be
  // tried.
  EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceLost);
  EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceNotReset);
  EXPECT_EQ(d->Present(), kErrDeviceLost);  // still lost until reset
  ASSERT_EQ(d->Reset(SmallParams()), kOk);
  EXPECT_EQ(d->TestCooperativeLevel(), kOk);
  EXPECT_EQ(d->Present(), kErrDeviceLost);  // the second planned loss
  // One poll is enough: with the planned lost answer spent, Reset succeeds without anyone having
  // seen kErrDeviceNotReset.
  EXPECT_EQ(d->TestCooperativeLevel(), kErrDeviceLost);
  ASSERT_EQ(d->Reset(SmallParams()), kOk);
  EXPECT_EQ(d->Present(), kOk);
}

// KindName ends each test's name with Fake or Gl, so a failure shows which device broke the rule.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceRules, testing::Values(DeviceKind::Fake, DeviceKind::Gl),
                         KindName);

// The lost state both devices share, on its own: a loss planned for the n-th present.
TEST(LostDeviceState, ALossAtTheNthPresentHoldsUntilAResetAfterThePlannedPolls) {
  LostDeviceState state;
  state.LoseAtPresent(3);
  EXPECT_EQ(state.OnPresent(), kOk);
  EXPECT_EQ(state.OnPresent(), kOk);
  // A poll between presents does not count as a present, so the loss still falls on the third.
  EXPECT_EQ(state.Poll(), kOk);
  EXPECT_EQ(state.OnPresent(), kErrDeviceLost);  // the third
  EXPECT_TRUE(state.IsLost());
  EXPECT_EQ(state.OnPresent(), kErrDeviceLost);  // stays lost
  // LoseAtPresent plans no lost polls, so a reset may be tried at once and the first poll already
  // says so.
  EXPECT_TRUE(state.MayReset());
  EXPECT_EQ(state.Poll(), kErrDeviceNotReset);
  state.Restored();
  EXPECT_EQ(state.Poll(), kOk);
  // Five presents go past another three, which would show a plan that started over after the
  // reset.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(state.OnPresent(), kOk) << "lost only once";
}

TEST(LostDeviceState, ALossEveryNthPresentComesBackAfterEachReset) {
  LostDeviceState state;
  state.LoseEvery(3);
  std::vector<int> lostAt;
  for (int present = 1; present <= 10; ++present) {
    if (state.OnPresent() == kErrDeviceLost) {
      lostAt.push_back(present);
      EXPECT_EQ(state.Poll(), kErrDeviceNotReset);
      // Restoring inside the loop lets counting go on with the next present: 3 is lost, 4 and 5
      // pass, and 6 is lost again.
      state.Restored();
    }
  }
  // Presents refused while lost are not counted, so every third present that reached the
  // device was lost.
  EXPECT_EQ(lostAt, (std::vector<int>{3, 6, 9}));
}

TEST(LostDeviceState, PlannedLossesReportLostForThePlannedPollsBeforeAResetMayBeTried) {
  LostDeviceState state;
  // Two losses with two lost polls each. Both rounds of the loop must behave alike, so the poll
  // count has to start afresh with the second loss.
  state.LoseOnPresents(2, 2);
  for (int loss = 0; loss < 2; ++loss) {
    EXPECT_EQ(state.OnPresent(), kErrDeviceLost);
    // MayReset only asks. It does not use up a planned poll, as the two lost answers that follow
    // show.
    EXPECT_FALSE(state.MayReset());
    EXPECT_EQ(state.Poll(), kErrDeviceLost);
    EXPECT_EQ(state.Poll(), kErrDeviceLost);
    EXPECT_TRUE(state.MayReset());
    EXPECT_EQ(state.Poll(), kErrDeviceNotReset);
    state.Restored();
  }
  EXPECT_EQ(state.OnPresent(), kOk);
}
