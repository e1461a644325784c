// The texture service on the recording device.
#include <gtest/gtest.h>

#include "services_on_fake_device_fixture.h"
#include "image/image.h"

namespace {

// These tests drive the texture service against a fake device that records calls and can be told
// to fail some of them, then read the texels back from the fake textures. A creation makes two
// textures, a default-pool one for drawing and a system-memory staging one, and UpdateTexture
// carries texels from the second to the first. Contents therefore outlive a device loss and go up
// again at the reset. Handles map to ids, with id 0 kept for the built-in pattern. An upload that
// fails during normal use empties the entry, while one that fails during a reset keeps it for the
// next attempt.
class TextureTest : public GraphicsFixture {};

// Padded rows show any code that writes without the pitch the lock reports.
class PaddedTextureTest : public GraphicsFixture {
  void ConfigureDevice(gpu::FakeDevice& device) override { device.SetPitchPadding(12); }
};

// An empty handle maps to id 0, so binding it puts the built-in pattern on the stage instead of
// leaving the stage empty.
TEST_F(PaddedTextureTest, NullTextureHoldsThePatternAndStandsInForEmptyHandles) {
  Textures().Bind(IdOf(TextureHandle()), 0);
  gpu::FakeTexture* t = Bound(0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Width(), 16u);
  EXPECT_EQ(t->GetFormat(), gpu::Format::A8R8G8B8);
  struct Case {
    uint32_t x, y, color;
  };
  // Sixteen four-byte texels fill 64 bytes, so a writer that steps by width instead of pitch still
  // gets row 0 right and goes wrong from row 1 on. That is why most of the samples lie below the
  // top row.
  for (const Case& c : {Case{0, 0, 0xFFFF0000u}, Case{15, 0, 0xFFFF0000u},
                        Case{1, 1, 0xFF00FF00u}, Case{2, 2, 0xFF0000FFu},
                        Case{4, 4, 0xFF000000u}, Case{5, 4, 0xFFFFFFFFu},
                        Case{14, 10, 0xFF000000u}, Case{3, 13, 0xFF00FFFFu},
                        Case{15, 14, 0xFFFF00FFu}, Case{15, 15, 0xFFFFFF00u}}) {
    EXPECT_EQ(Texel(t, c.x, c.y), c.color) << c.x << "," << c.y;
  }
}

TEST_F(TextureTest, IdsCountFromOneAndAreNeverReused) {
  CTextureD3D9 textures;  // a service of its own: the fixture's sprites already took id 1
  ASSERT_TRUE(textures.Init(m_device.get(), false));
  test_support::LogCapture log;
  TextureHandle a = textures.CreateFilled(4, 4, 0xFF102030u);
  ASSERT_EQ(IdOf(a), 1u);
  // The first texture has to be gone before the second is made, otherwise the test could not tell
  // a fresh id from a reused one.
  a.reset();
  TextureHandle b = textures.CreateFilled(4, 4, 0xFF102030u);
  EXPECT_EQ(IdOf(b), 2u);
  EXPECT_EQ(log.CountContaining("[info] テクスチャ (id: 1) を作成しました。"), 1u);
  EXPECT_EQ(log.CountContaining("[info] テクスチャ (id: 1) を破棄しました。"), 1u);
  EXPECT_EQ(log.CountContaining("(id: 2) を作成しました。"), 1u);
}

// Creation takes its id only after its last step has succeeded. Three failures at different steps
// therefore leave no gap: the next texture gets the id right after the first one's.
TEST_F(TextureTest, FailedCreationTakesNoIdAndLogsNothing) {
  test_support::LogCapture log;
  const size_t live = m_device->LiveDefaultPoolResources();
  TextureHandle first = Textures().CreateFilled(4, 4, 0);
  // The last argument is the number of calls let through before the failure. Here the device
  // texture is created and the staging texture is not.
  m_device->FailNext("CreateTexture", 1, 1);  // the staging texture fails
  EXPECT_EQ(Textures().CreateFilled(4, 4, 0), nullptr);
  EXPECT_EQ(m_device->LiveDefaultPoolResources(), live + 1);  // its device texture went back
  m_device->FailNext("UpdateTexture");
  EXPECT_EQ(Textures().CreateFilled(4, 4, 0), nullptr);
  m_device->FailNext("Texture::LockRect");
  EXPECT_EQ(Textures().CreateFilled(4, 4, 0), nullptr);
  EXPECT_EQ(m_device->LiveDefaultPoolResources(), live + 1);
  EXPECT_EQ(IdOf(Textures().CreateFilled(4, 4, 0)), IdOf(first) + 1);
  // The second "created" and the "destroyed" come from the temporary handle in the line above,
  // which dies at the end of that statement.
  EXPECT_EQ(log.Lines().size(), 3u);  // created, created, destroyed
}

TEST_F(TextureTest, CreationCopiesImagesColoursAndZeros) {
  Image image(3, 2);
  // Each pixel carries its own index, so a swapped axis or a wrong row length shows up. Texel (2,
  // 1) of the 3-wide image is pixel 1 * 3 + 2 = 5.
  for (uint32_t i = 0; i < 6; ++i) image.pixels[i] = 0x80000000u + i;
  TextureHandle fromImage = Textures().CreateFromImage(image);
  TextureHandle empty = Textures().CreateEmpty(5, 3, 3);
  TextureHandle filled = Textures().CreateFilled(2, 2, 0x11223344u);
  EXPECT_EQ(Texel(DeviceTexture(IdOf(fromImage)), 2, 1), 0x80000005u);
  EXPECT_EQ(Texel(DeviceTexture(IdOf(filled)), 1, 1), 0x11223344u);
  EXPECT_EQ(Textures().GetFormat(IdOf(empty)), gpu::Format::V8U8);
  EXPECT_EQ(Textures().GetWidth(IdOf(empty)), 5u);
  EXPECT_EQ(Textures().GetHeight(IdOf(empty)), 3u);
  EXPECT_EQ(Textures().CreateEmpty(4, 4, 4), nullptr);  // no such format number
  EXPECT_EQ(Textures().CreateEmpty(0, 4, 0), nullptr);
}

// A write is refused when the format does not fit the kind of data, when a rectangle leaves the
// texture, or when the amount of data differs from the texture's size. The refusals run first, and
// the accepted writes after them show that the textures are still usable.
TEST_F(TextureTest, WritesCheckFormatAndSize) {
  TextureHandle argb = Textures().CreateFilled(4, 4, 0);
  TextureHandle alpha = Textures().CreateEmpty(8, 4, 1);
  TextureHandle floats = Textures().CreateEmpty(3, 2, 2);
  // Glyph coverage runs from 0 to 16 and is stretched to 0 to 255, rounding down: 16 becomes 255
  // and 8 becomes 127 (8 * 255 / 16 = 127.5). A source row takes 2 + 1 = 3 bytes, so the second
  // row starts at index 3 and holds 0, 16.
  const uint8_t glyph[2 * 3] = {16, 8, 0, 0, 16, 0};  // 2 x 2 with one byte of row skip
  const TexelRect rect{5, 1, 2, 2};
  Image image4(4, 4), image3(3, 4);

  EXPECT_FALSE(Textures().WriteGlyph(IdOf(argb), rect, glyph, 1));
  // Column 7 plus width 2 ends at 9, one past the 8-wide texture.
  EXPECT_FALSE(Textures().WriteGlyph(IdOf(alpha), TexelRect{7, 1, 2, 2}, glyph, 1));  // past edge
  // A 3 x 2 texture takes exactly 6 floats, so one too few and one too many are both refused.
  EXPECT_FALSE(Textures().WriteFloats(IdOf(floats), std::vector<float>(5)));
  EXPECT_FALSE(Textures().WriteFloats(IdOf(floats), std::vector<float>(7)));
  // Sixteen values would fit 4 x 4, so only the format can be the reason for this refusal.
  EXPECT_FALSE(Textures().WriteFloats(IdOf(argb), std::vector<float>(16)));
  EXPECT_FALSE(Textures().WriteImage(IdOf(argb), image3));
  EXPECT_FALSE(Textures().WriteImage(IdOf(alpha), image4));
  EXPECT_FALSE(Textures().Fill(IdOf(alpha), 0xFFFFFFFFu));

  ASSERT_TRUE(Textures().WriteGlyph(IdOf(alpha), rect, glyph, 1));
  gpu::FakeTexture* a = DeviceTexture(IdOf(alpha));
  EXPECT_EQ(a->Bytes()[1 * a->Pitch() + 5], 255);
  EXPECT_EQ(a->Bytes()[1 * a->Pitch() + 6], 127);
  EXPECT_EQ(a->Bytes()[2 * a->Pitch() + 5], 0);
  EXPECT_EQ(a->Bytes()[2 * a->Pitch() + 6], 255);
  // Only the glyph's rectangle went up.
  auto adds = m_device->Named("Texture::AddDirtyRect");
  ASSERT_FALSE(adds.empty());
  // The rectangle is recorded as left, top, right, bottom with exclusive ends: 5 + 2 = 7 and 1 + 2
  // = 3.
  EXPECT_EQ(adds.back().ints, (std::vector<int64_t>{5, 1, 7, 3}));

  ASSERT_TRUE(Textures().WriteFloats(IdOf(floats), {0, 1, 2, 3, 4, 5.5f}));
  float f = 0;
  gpu::FakeTexture* ft = DeviceTexture(IdOf(floats));
  // One pitch down and 8 bytes in is column 2 of row 1, the sixth float. Going by the pitch keeps
  // this right if rows are padded.
  std::memcpy(&f, ft->Bytes().data() + ft->Pitch() + 8, 4);
  EXPECT_EQ(f, 5.5f);

  ASSERT_TRUE(Textures().Fill(IdOf(argb), 0xFFABCDEFu));
  EXPECT_EQ(Texel(DeviceTexture(IdOf(argb)), 3, 3), 0xFFABCDEFu);
}

// After a failed upload the handle and its id stay valid, but the entry has size 0 x 0 and refuses
// further writes. Only the format is still reported.
TEST_F(TextureTest, FailedUploadLeavesAnEmptyEntryUnderTheSameId) {
  TextureHandle t = Textures().CreateFilled(4, 4, 0);
  m_device->FailNext("UpdateTexture");
  EXPECT_FALSE(Textures().Fill(IdOf(t), 0xFFFFFFFFu));
  EXPECT_EQ(Textures().GetWidth(IdOf(t)), 0u);
  EXPECT_EQ(Textures().GetHeight(IdOf(t)), 0u);
  EXPECT_EQ(Textures().GetFormat(IdOf(t)), gpu::Format::A8R8G8B8);
  EXPECT_FALSE(Textures().Fill(IdOf(t), 0xFFFFFFFFu));
  // Nothing of it is left to restore, and it does not stop a device reset.
  EXPECT_TRUE(ResetDevice());
}

// Both textures are changed after creation, so a reset that merely repeated the creation would
// bring back the wrong texels. The log capture starts late so that it sees only what the reset
// writes.
TEST_F(TextureTest, DeviceResetRestoresEveryTexturesLastContents) {
  TextureHandle argb = Textures().CreateFilled(4, 4, 0xFF000000u);
  ASSERT_TRUE(Textures().Fill(IdOf(argb), 0xFF00AA00u));
  TextureHandle alpha = Textures().CreateEmpty(4, 4, 1);
  const uint8_t glyph[1] = {16};
  ASSERT_TRUE(Textures().WriteGlyph(IdOf(alpha), TexelRect{2, 3, 1, 1}, glyph, 0));
  test_support::LogCapture log;

  ASSERT_TRUE(ResetDevice());
  EXPECT_EQ(m_device->ResetCount(), 1u);
  EXPECT_EQ(Texel(DeviceTexture(IdOf(argb)), 2, 2), 0xFF00AA00u);
  gpu::FakeTexture* a = DeviceTexture(IdOf(alpha));
  EXPECT_EQ(a->Bytes()[3 * a->Pitch() + 2], 255);
  // The pattern is rebuilt by the reset too, under the same id 0.
  EXPECT_EQ(Texel(DeviceTexture(0), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(log.CountContaining("[info] NULL テクスチャ (id: 0) を作成しました。"), 1u);
}

// With the device lost, a write reports success once its data is kept, and the sizes stay as they
// were. One texture for each kind of write shows that the four paths behave alike.
TEST_F(TextureTest, WritesWhileTheDeviceIsLostAreKeptAndUploadedAtTheReset) {
  TextureHandle argb = Textures().CreateFilled(4, 4, 0xFF000000u);
  TextureHandle image = Textures().CreateFilled(2, 2, 0xFF000000u);
  TextureHandle alpha = Textures().CreateEmpty(8, 4, 1);
  TextureHandle floats = Textures().CreateEmpty(2, 1, 2);
  LoseDevice();
  Image picture(2, 2);
  picture.pixels = {0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu};
  const uint8_t glyph[1] = {16};
  EXPECT_TRUE(Textures().Fill(IdOf(argb), 0xFF00AA00u));
  EXPECT_TRUE(Textures().WriteImage(IdOf(image), picture));
  EXPECT_TRUE(Textures().WriteGlyph(IdOf(alpha), TexelRect{5, 2, 1, 1}, glyph, 0));
  EXPECT_TRUE(Textures().WriteFloats(IdOf(floats), {0.25f, 0.75f}));
  for (const TextureHandle& t : {argb, image, alpha, floats}) EXPECT_GT(Textures().GetWidth(IdOf(t)), 0u);

  ASSERT_TRUE(RestoreDevice());
  EXPECT_EQ(Texel(DeviceTexture(IdOf(argb)), 3, 3), 0xFF00AA00u);
  // Texel (1, 1) of the 2 x 2 picture is its fourth pixel.
  EXPECT_EQ(Texel(DeviceTexture(IdOf(image)), 1, 1), 0xFF0A0B0Cu);
  gpu::FakeTexture* a = DeviceTexture(IdOf(alpha));
  EXPECT_EQ(a->Bytes()[2 * a->Pitch() + 5], 255);
  float f = 0;
  std::memcpy(&f, DeviceTexture(IdOf(floats))->Bytes().data() + 4, 4);
  EXPECT_EQ(f, 0.75f);
}

// Unlike a failed upload in normal use, a failure here leaves the size intact and the texture
// writable. The later reset must bring up the colour written in between, not the one from
// creation.
TEST_F(TextureTest, AFailedUploadDuringAResetKeepsTheTextureForTheNextReset) {
  TextureHandle t = Textures().CreateFilled(4, 4, 0xFF00AA00u);
  LoseDevice();
  m_device->FailNext("UpdateTexture", 1, 1);  // the pattern goes up, ours fails
  EXPECT_FALSE(RestoreDevice());
  EXPECT_EQ(Textures().GetWidth(IdOf(t)), 4u);
  EXPECT_TRUE(Textures().Fill(IdOf(t), 0xFF0000BBu));
  ASSERT_TRUE(ResetDevice());
  EXPECT_EQ(Texel(DeviceTexture(IdOf(t)), 1, 2), 0xFF0000BBu);
}

// The service's own reset call is used here without the fixture's helpers, so the false result
// comes from the texture service alone.
TEST_F(TextureTest, ResetFailsWhenATextureCannotBeRecreated) {
  TextureHandle t = Textures().CreateFilled(4, 4, 0);
  Textures().OnLostDevice();
  m_device->FailNext("CreateTexture", 1, 2);  // the pattern's two succeed, then ours fails
  EXPECT_FALSE(Textures().OnResetDevice(m_device.get(), false));
}

TEST_F(TextureTest, AutomaticMipmapsAskForAFullChainOnTheDeviceTexture) {
  Textures().OnLostDevice();
  ASSERT_TRUE(Textures().OnResetDevice(m_device.get(), true));
  // The reset has just recreated the pattern, and its CreateTexture calls must not be counted
  // below.
  m_device->ClearCalls();
  TextureHandle t = Textures().CreateFilled(8, 8, 0);
  auto creates = m_device->Named("CreateTexture");
  ASSERT_EQ(creates.size(), 2u);
  // width, height, levels, usage, format, pool
  EXPECT_EQ(creates[0].ints[2], 0);
  // A level count of 0 asks Direct3D 9 for the full chain, and the usage flag has the device fill
  // the smaller levels. The staging texture holds just the top level, hence its count of 1.
  EXPECT_EQ(creates[0].ints[3], gpu::kUsageDynamic | gpu::kUsageAutoGenMipmap);
  EXPECT_EQ(creates[0].ints[5], int64_t(gpu::Pool::Default));
  EXPECT_EQ(creates[1].ints[2], 1);
  EXPECT_EQ(creates[1].ints[5], int64_t(gpu::Pool::SystemMem));
}

TEST_F(TextureTest, HandlesOutlivingTheServiceReleaseNothing) {
  TextureHandle t = Textures().CreateFilled(4, 4, 0);
  m_slot->m_sprite.reset();  // holds the white texture
  const size_t before = m_device->LiveDefaultPoolResources();
  test_support::LogCapture log;
  m_slot->m_texture.reset();  // frees the pattern and t's textures
  // One default-pool texture each for the pattern and for t. Staging textures live in system
  // memory and are not part of this count.
  EXPECT_EQ(m_device->LiveDefaultPoolResources(), before - 2);
  t.reset();  // must not call into the destroyed service
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(TextureTest, VertexShaderHeightFieldsFollowTheDevicesVertexTextureFormat) {
  // The red values are 0, 255, 0x33 and 0. The last pixel has full green and blue, so it reads 0
  // only if red alone gives the height.
  const std::vector<uint32_t> pixels = {0xFF000000u, 0xFFFF0000u, 0x80330000u, 0xFF00FFFFu};
  const std::wstring path = WriteTga("height.tga", 2, 2, pixels);
  // Format number 2 selects one 32-bit float per texel, with red divided by 255: 0x33 becomes 51 /
  // 255 = 0.2.
  m_graphics->vertexTextureFormat = 2;
  TextureHandle floats = Texture::ForVertexShader(path);
  ASSERT_NE(floats, nullptr);
  ASSERT_EQ(Textures().GetFormat(IdOf(floats)), gpu::Format::R32F);
  gpu::FakeTexture* t = DeviceTexture(IdOf(floats));
  float row1[2];
  std::memcpy(row1, t->Bytes().data() + t->Pitch(), 8);
  EXPECT_FLOAT_EQ(row1[0], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(row1[1], 0.0f);
  float first[2];
  std::memcpy(first, t->Bytes().data(), 8);
  EXPECT_FLOAT_EQ(first[1], 1.0f);

  m_graphics->vertexTextureFormat = 0;
  TextureHandle plain = Texture::ForVertexShader(path);
  ASSERT_EQ(Textures().GetFormat(IdOf(plain)), gpu::Format::A8R8G8B8);
  // With format number 0 the pixel is copied whole, its alpha of 0x80 included.
  EXPECT_EQ(Texel(DeviceTexture(IdOf(plain)), 0, 1), 0x80330000u);
  EXPECT_EQ(Texture::ForVertexShader(L"no/such/height.tga"), nullptr);
  EXPECT_EQ(Texture::CreateFloat(0, 4), nullptr);
  EXPECT_EQ(Texture::FromImage(Image()), nullptr);
}

}  // namespace
