// The sprite batcher on the recording device.
#include <gtest/gtest.h>

#include "services_on_fake_device_fixture.h"

namespace {

// Queues quads, lines and triangles, flushes them, and then compares the recorded device calls and
// the bytes left in the fake's buffers with values worked out by hand. The Sprite functions and
// Sprites() feed the same batcher, the one in the engine slot. Tests that look at calls clear the
// record just before the flush, so that setup and texture creation do not count.
class SpriteTest : public GraphicsFixture {
 protected:
  // Reads from the buffer bound as stream source, so a flush must have come first. The index first
  // counts from the start of the buffer, not of a batch: after a 4-vertex batch, the next one
  // begins at 4.
  std::vector<SpriteVertex> DrawnVertices(size_t first, size_t count) {
    auto* vb = static_cast<gpu::FakeVertexBuffer*>(m_device->StreamSource());
    std::vector<SpriteVertex> v(count);
    std::memcpy(v.data(), vb->Bytes().data() + first * sizeof(SpriteVertex),
                count * sizeof(SpriteVertex));
    return v;
  }
  // A null handle is allowed too and still queues a batch.
  void Quad(const TextureHandle& t) {
    Sprite::DrawRegion(0xFFFFFFFFu, Rect2d{0, 0, 4, 4}, t, Point2d{10, 10}, 0);
  }
};

TEST_F(SpriteTest, BatchesFollowFirstUseOfEachTexture) {
  TextureHandle a = Textures().CreateFilled(4, 4, 0xFFFF0000u);
  TextureHandle b = Textures().CreateFilled(4, 4, 0xFF00FF00u);
  Quad(a);
  Quad(b);
  Quad(a);
  m_device->ClearCalls();
  ASSERT_TRUE(Sprites().Flush());
  auto draws = m_device->Named("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  // type, base vertex, min index, vertices, start index, triangles
  EXPECT_EQ(draws[0].ints, (std::vector<int64_t>{4, 0, 0, 8, 0, 4}));
  EXPECT_EQ(draws[1].ints, (std::vector<int64_t>{4, 8, 0, 4, 12, 2}));
  auto binds = m_device->Named("SetTexture");
  ASSERT_EQ(binds.size(), 2u);
  // DeviceTexture binds on stage 3 itself, so the recorded binds are counted before it is called.
  EXPECT_EQ(binds[0].object, DeviceTexture(IdOf(a)));
  // The second quad of A was rebased onto the batch's fifth vertex.
  auto* ib = static_cast<gpu::FakeIndexBuffer*>(m_device->CurrentIndices());
  uint16_t idx[12];
  std::memcpy(idx, ib->Bytes().data(), sizeof(idx));
  // Indices count from the start of their batch, and the draw's base vertex does the rest. One
  // quad is 0 2 1, 3 1 2; adding 4 gives these six.
  EXPECT_EQ(std::vector<uint16_t>(idx + 6, idx + 12), (std::vector<uint16_t>{4, 6, 5, 7, 5, 6}));
  // Everything was drawn without the engine's vertex shader and with the sprite pixel shader.
  EXPECT_EQ(m_device->CurrentVertexShader(), nullptr);
  EXPECT_EQ(Shaders().GetCurrentPixelShader(), 1);
  EXPECT_EQ(Sprites().GetBatchCount(), 0u);
}

TEST_F(SpriteTest, EmptyFlushMakesNoDeviceCall) {
  EXPECT_TRUE(Sprites().Flush());
  EXPECT_TRUE(Sprites().FlushRaw());
  EXPECT_TRUE(m_device->Calls().empty());
}

TEST_F(SpriteTest, QuadsLandOnPixelCentresAndNegativeWidthMirrors) {
  TextureHandle t = Textures().CreateFilled(8, 4, 0xFFFFFFFFu);
  Sprite::DrawRegion(0x80FFFFFFu, Rect2d{2, 1, 4, 2}, t, Point2d{10, 20}, 0xFF123456u);
  // The mirrored region starts at its right edge, 6, and runs 4 texels to the left, covering the
  // same texels 2 to 6.
  Sprite::DrawRegion(0x80FFFFFFu, Rect2d{6, 1, -4, 2}, t, Point2d{10, 20}, 0);
  ASSERT_TRUE(Sprites().Flush());
  std::vector<SpriteVertex> v = DrawnVertices(0, 8);
  // Same corners for both; u runs 2/8 -> 6/8, then 6/8 -> 2/8.
  for (int q = 0; q < 2; ++q) {
    // Corner 0 is top left and corner 3 bottom right, each moved by half a pixel: 10 - 0.5 = 9.5
    // and 10 + 4 - 0.5 = 13.5.
    EXPECT_FLOAT_EQ(v[4 * q + 0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[4 * q + 0].y, 19.5f);
    EXPECT_FLOAT_EQ(v[4 * q + 3].x, 13.5f);
    EXPECT_FLOAT_EQ(v[4 * q + 3].y, 21.5f);
  }
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(v[3].u, 0.75f);
  EXPECT_FLOAT_EQ(v[3].v, 0.75f);
  EXPECT_FLOAT_EQ(v[4].u, 0.75f);
  EXPECT_FLOAT_EQ(v[7].u, 0.25f);
  EXPECT_EQ(v[0].color, 0x80FFFFFFu);
  EXPECT_EQ(v[0].color2, 0x00123456u);  // the second colour's alpha is dropped
}

TEST_F(SpriteTest, ShapesBuildTheirCorners) {
  const uint32_t colors[4] = {1, 2, 3, 4};
  Sprite::DrawRect(Rect2d{1, 2, 3, 4}, colors);
  TextureHandle t = Textures().CreateFilled(4, 2, 0xFFFFFFFFu);
  Sprite::DrawScaled(Point2d{50, 50}, 2, 5, t);
  Sprite::DrawRotated(Point2d{20, 30}, 6, 3.14159265358979 / 2, Point2d{1, 2}, t);
  ASSERT_TRUE(Sprites().Flush());
  std::vector<SpriteVertex> rect = DrawnVertices(0, 4);
  // Corners go top left, bottom left, top right, bottom right, and the colours follow that order.
  // Corner 1 is at x 1 - 0.5 and y 2 + 4 - 0.5.
  EXPECT_FLOAT_EQ(rect[1].x, 0.5f);
  EXPECT_FLOAT_EQ(rect[1].y, 5.5f);
  EXPECT_FLOAT_EQ(rect[2].x, 3.5f);
  EXPECT_EQ(rect[2].color, 3u);
  std::vector<SpriteVertex> tex = DrawnVertices(4, 8);
  // Scaled: 8 x 4 centred on (50, 50).
  EXPECT_FLOAT_EQ(tex[0].x, 45.5f);
  EXPECT_FLOAT_EQ(tex[0].y, 47.5f);
  EXPECT_FLOAT_EQ(tex[3].x, 53.5f);
  EXPECT_FLOAT_EQ(tex[3].y, 51.5f);
  // Rotated a quarter turn: half sizes (2, 2); corner (-2, -2) goes to (2, -2).
  EXPECT_NEAR(tex[4].x, 21.5, 1e-5);
  EXPECT_NEAR(tex[4].y, 27.5, 1e-5);
  EXPECT_NEAR(tex[7].x, 17.5, 1e-5);
  EXPECT_NEAR(tex[7].y, 31.5, 1e-5);
}

TEST_F(SpriteTest, LineStripSkipsRepeatedPointsAndMakesOneQuadPerSegment) {
  // The first two points lie about 0.005 apart and count as one. The segment starts from the later
  // of them, with its colour, as the checks on v[0] show.
  const double points[6] = {10, 10, 10.005, 10.001, 20, 10};
  const uint32_t colors[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
  Sprites().AddLineStrip(points, 3, 2, colors, 0);
  m_device->ClearCalls();
  ASSERT_TRUE(Sprites().Flush());
  auto draws = m_device->Named("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].ints[3], 4);
  EXPECT_EQ(draws[0].ints[5], 2);
  std::vector<SpriteVertex> v = DrawnVertices(0, 4);
  // y shifted by -0.5, x not; offset (0, -1) for a left-to-right segment of thickness 2.
  EXPECT_NEAR(v[0].x, 10.005, 1e-3);
  EXPECT_NEAR(v[0].y, 8.5, 2e-3);
  EXPECT_NEAR(v[1].y, 10.5, 2e-3);
  EXPECT_EQ(v[0].color, colors[1]);
  EXPECT_EQ(v[2].color, colors[2]);
  gpu::FakeTexture* drawn = Bound(0);
  // Untextured shapes still go through a texture: the batcher's own white one.
  EXPECT_EQ(drawn, DeviceTexture(IdOf(Sprites().GetWhiteTexture())));
}

TEST_F(SpriteTest, WrapsToTheBufferStartWithADiscardLock) {
  std::vector<SpriteVertex> v(60000);
  // Six zero indices are enough here, as only sizes and offsets are checked.
  std::vector<uint16_t> i(6, 0);
  Sprites().AddTrianglesUntextured(v.data(), v.size(), i.data(), i.size());
  ASSERT_TRUE(Sprites().Flush());
  EXPECT_EQ(Sprites().GetVertexOffset(), 60000u * 32);
  v.resize(10000);
  Sprites().AddTrianglesUntextured(v.data(), v.size(), i.data(), i.size());
  m_device->ClearCalls();
  ASSERT_TRUE(Sprites().Flush());
  auto locks = m_device->Named("VertexBuffer::Lock");
  ASSERT_EQ(locks.size(), 1u);
  // 60000 + 10000 vertices do not fit, so writing restarts at byte 0 with 10000 * 32 = 320000
  // bytes. Discard is needed because earlier draws may still use the old contents.
  EXPECT_EQ(locks[0].ints, (std::vector<int64_t>{0, 320000, gpu::kLockDiscard}));
  auto ilocks = m_device->Named("IndexBuffer::Lock");
  // The index buffer has room left and goes on by itself: 6 indices of 2 bytes, placed after the
  // first 12 bytes.
  EXPECT_EQ(ilocks[0].ints, (std::vector<int64_t>{12, 12, gpu::kLockNoOverwrite}));
  EXPECT_EQ(m_device->Named("DrawIndexedPrimitive")[0].ints[1], 0);
}

TEST_F(SpriteTest, FontBatchSwitchesShadersAndBackWithTextureSizeInC0) {
  TextureHandle atlas = Textures().CreateEmpty(16, 8, 1);
  TextureHandle picture = Textures().CreateFilled(6, 3, 0xFFFFFFFFu);
  Quad(atlas);
  Quad(picture);
  m_device->ClearCalls();
  ASSERT_TRUE(Sprites().Flush());
  // The whole sequence is compared, so an extra or reordered call fails as well. The sprite shader
  // is selected up front, the one-channel atlas then switches to the font shader, and the picture
  // switches back.
  EXPECT_EQ(m_device->Recorder().Names(),
            "SetVertexDeclaration SetIndices SetStreamSource SetVertexShader SetPixelShader "
            "SetTexture SetPixelShader VertexBuffer::Lock VertexBuffer::Unlock IndexBuffer::Lock "
            "IndexBuffer::Unlock DrawIndexedPrimitive SetTexture SetPixelShader "
            "SetPixelShaderConstantF VertexBuffer::Lock VertexBuffer::Unlock IndexBuffer::Lock "
            "IndexBuffer::Unlock DrawIndexedPrimitive");
  // Height comes before width: the picture is 6 wide and 3 high. The font batch sets no constant.
  EXPECT_EQ(m_device->Named("SetPixelShaderConstantF")[0].floats,
            (std::vector<float>{3, 6, 0, 0}));
  EXPECT_EQ(Shaders().GetCurrentPixelShader(), 1);
}

TEST_F(SpriteTest, FlushRawLeavesTexturesAndPixelShaderToTheCaller) {
  Quad(Textures().CreateEmpty(16, 8, 1));
  // Selected before the record is cleared, so any later shader call would be the flush's own. The
  // atlas is used because Flush would switch shaders for it.
  Shaders().SetPixelShader(3);
  m_device->ClearCalls();
  ASSERT_TRUE(Sprites().FlushRaw());
  EXPECT_EQ(m_device->Count("SetTexture"), 0u);
  EXPECT_EQ(m_device->Count("SetPixelShader"), 0u);
  EXPECT_EQ(m_device->Count("DrawIndexedPrimitive"), 1u);
}

TEST_F(SpriteTest, FailedLockKeepsTheBatches) {
  Quad(nullptr);
  // A failed lock is treated as passing: the quad stays queued and the next Flush draws it.
  m_device->FailNext("VertexBuffer::Lock");
  EXPECT_FALSE(Sprites().Flush());
  EXPECT_EQ(Sprites().GetBatchCount(), 1u);
  EXPECT_TRUE(Sprites().Flush());
  EXPECT_EQ(Sprites().GetBatchCount(), 0u);
}

TEST_F(SpriteTest, WithoutBuffersEveryFramesBatchesAreDropped) {
  Sprites().OnLostDevice();
  m_device->FailNext("CreateIndexBuffer");
  ASSERT_FALSE(Sprites().OnResetDevice(m_device.get()));
  m_device->ClearCalls();
  for (int frame = 0; frame < 3; ++frame) {
    TextureHandle t = Textures().CreateFilled(4, 4, 0xFFFFFFFFu);
    // The batch shares ownership of its texture. Once the test drops its own handle, the weak
    // pointer expires only if the flush has released the batch. Otherwise textures would pile up
    // with every frame that cannot be drawn.
    std::weak_ptr<TextureData> held = t;
    Quad(t);
    Quad(nullptr);
    t.reset();
    EXPECT_FALSE(Sprites().Flush());
    EXPECT_EQ(Sprites().GetBatchCount(), 0u) << frame;
    EXPECT_TRUE(held.expired()) << "the batch let go of its texture";
  }
  EXPECT_EQ(m_device->Count("DrawIndexedPrimitive"), 0u);
}

TEST_F(SpriteTest, ABatchPastTheBufferContinuesInANewOne) {
  // 20000 quads of one texture: 80000 vertices cannot share one 16-bit range.
  TextureHandle t = Textures().CreateFilled(4, 4, 0xFFFFFFFFu);
  for (int q = 0; q < 20000; ++q) Quad(t);
  EXPECT_EQ(Sprites().GetBatchCount(), 2u);
  m_device->ClearCalls();
  ASSERT_TRUE(Sprites().Flush());
  auto draws = m_device->Named("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  // Only the totals are fixed, not where the split falls: 4 vertices and 2 triangles for each of
  // the 20000 quads.
  EXPECT_EQ(draws[0].ints[3] + draws[1].ints[3], 80000);
  EXPECT_EQ(draws[0].ints[5] + draws[1].ints[5], 40000);
}

TEST_F(SpriteTest, DeviceLossDropsBatchesAndResetRebuildsTheBuffers) {
  Quad(nullptr);
  // The fake refuses a reset while default-pool resources live, so success also shows that the
  // batcher released its buffers.
  ASSERT_TRUE(ResetDevice());
  EXPECT_EQ(Sprites().GetBatchCount(), 0u);
  EXPECT_EQ(Sprites().GetVertexOffset(), 0u);
  Quad(nullptr);
  m_device->ClearCalls();
  EXPECT_TRUE(Sprites().Flush());
  EXPECT_EQ(m_device->Count("DrawIndexedPrimitive"), 1u);
}

TEST_F(SpriteTest, StartThatFailsHalfWayLeavesNothingBehind) {
  Sprites().OnLostDevice();
  // Counted after the batcher has let go of its buffers, so they are not in this number. A buffer
  // left over from the failed attempt would push the final count past live + 2.
  const size_t live = m_device->LiveDefaultPoolResources();
  m_device->FailNext("CreateIndexBuffer");
  EXPECT_FALSE(Sprites().OnResetDevice(m_device.get()));
  EXPECT_TRUE(Sprites().OnResetDevice(m_device.get()));
  EXPECT_EQ(m_device->LiveDefaultPoolResources(), live + 2);  // one vertex, one index buffer
}

}  // namespace
