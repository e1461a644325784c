// Fonts on the texture and sprite services: the atlas as an alpha-only texture on the
// recording fake device, its replacement when it grows, and text drawn as atlas regions.
#include <gtest/gtest.h>

#include <cstring>

#include "font_fixture.h"
#include "platform/text.h"
#include "graphics/font_text.h"
#include "graphics/texture_service.h"
#include "platform/gpu_fake_device.h"

namespace {

// Keeps every quad the sprite functions hand over.
class RecordingSprites : public ISprite {
 public:
  struct Quad {
    uint32_t textureId;
    SpriteVertex v[4];
  };
  std::vector<Quad> quads;

  bool Init(gpu::Device*) override { return true; }
  bool ReleaseResources() override { return true; }
  bool Flush() override { return true; }
  bool FlushRaw() override { return true; }
  void AddTriangles(const TextureHandle& texture, const SpriteVertex* vertices, size_t vertexCount,
                    uint16_t*, size_t) override {
    // Four vertices in a row make one quad, and a trailing group of fewer than four is dropped.
    // They are copied, so a test can read them after the caller's array is gone.
    for (size_t i = 0; i + 4 <= vertexCount; i += 4) {
      Quad q{IdOf(texture), {}};
      std::copy(vertices + i, vertices + i + 4, q.v);
      quads.push_back(q);
    }
  }
  void AddTrianglesUntextured(const SpriteVertex*, size_t, uint16_t*, size_t) override {}
  void AddLineStrip(const double*, size_t, double, const uint32_t*, int) override {}
  void OnLostDevice() override {}
  bool OnResetDevice(gpu::Device*) override { return true; }
};

class FontGpuFixture : public FontFixture {
 protected:
  void SetUp() override {
    gpu::PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    m_device = std::make_unique<gpu::FakeDevice>(params);
    m_device->SetPitchPadding(12);  // so that a copy ignoring the row pitch shows
    // The base class makes the engine that m_slot points to, so it has to run before any service
    // is put into the slot.
    FontFixture::SetUp();
    m_slot->m_texture = std::make_unique<CTextureD3D9>();
    ASSERT_TRUE(m_slot->m_texture->Init(m_device.get(), false));
    auto sprites = std::make_unique<RecordingSprites>();
    m_sprites = sprites.get();
    m_slot->m_sprite = std::move(sprites);
    m_log.Clear();
  }
  void TearDown() override {
    // The engine goes before the device, because its texture service was given a bare pointer to
    // it.
    FontFixture::TearDown();
    m_device.reset();
  }

  // The device texture of an id, as the fake keeps it.
  gpu::FakeTexture* DeviceTexture(uint32_t id) {
    // Binding the id to slot 3 and asking the device what is bound there leads from an id to the
    // fake's own object. The cast holds because m_device is a FakeDevice.
    m_slot->m_texture->Bind(id, 3);
    return static_cast<gpu::FakeTexture*>(m_device->BoundTexture(3));
  }
  void ExpectTextureHoldsAtlas(const FontHandle& f) {
    const auto atlas = m_fonts->GetAtlas(f);
    const uint32_t id = IdOf(m_fonts->GetTexture(f));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(m_slot->m_texture->GetFormat(id), gpu::Format::A8);
    EXPECT_EQ(m_slot->m_texture->GetWidth(id), atlas.width);
    EXPECT_EQ(m_slot->m_texture->GetHeight(id), atlas.height);
    gpu::FakeTexture* t = DeviceTexture(id);
    ASSERT_NE(t, nullptr);
    // Rows are compared one at a time because the two sides step differently: row 2 of a 1024-wide
    // atlas starts at byte 2048, the same row of the texture at 2 * Pitch().
    for (uint32_t y = 0; y < atlas.height; ++y)
      ASSERT_EQ(0, std::memcmp(t->Bytes().data() + static_cast<size_t>(y) * t->Pitch(),
                               atlas.pixels + static_cast<size_t>(y) * atlas.width, atlas.width))
          << "row " << y;
  }

  std::unique_ptr<gpu::FakeDevice> m_device;
  RecordingSprites* m_sprites = nullptr;
};

}  // namespace

TEST_F(FontGpuFixture, AtlasIsAnAlphaOnlyTextureMadeOnFirstUse) {
  FontHandle f = Font::Create(12, 2);
  ASSERT_TRUE(f);
  // Id 0 stands for no texture: creating a font makes none until Prepare has glyphs to store.
  EXPECT_EQ(IdOf(m_fonts->GetTexture(f)), 0u);
  ASSERT_TRUE(m_fonts->Prepare(f, L"Glyphs \u6F22\u5B57"));
  ExpectTextureHoldsAtlas(f);
  const uint32_t first = IdOf(m_fonts->GetTexture(f));
  ASSERT_TRUE(m_fonts->Prepare(f, L"more glyphs"));
  EXPECT_EQ(IdOf(m_fonts->GetTexture(f)), first) << "one texture until it grows";
  ExpectTextureHoldsAtlas(f);

  // Releasing the font releases its atlas.
  m_log.Clear();
  f.reset();
  EXPECT_TRUE(m_log.Contains("[info] " + platform::ToUtf8(L"テクスチャ (id: " + std::to_wstring(first) + L") を破棄しました。") + "\n"));
}

// With rows of 32 pixels, a height of 256 holds 8 rows and 384 holds 12. The 560 glyphs need more
// than 8 rows but fit into 12, so the atlas grows once, by half its height.
TEST_F(FontGpuFixture, GrowingReplacesTheTexture) {
  FontHandle f = Font::Create(16, 1);
  ASSERT_TRUE(f);
  ASSERT_TRUE(m_fonts->Prepare(f, L"a"));
  const uint32_t first = IdOf(m_fonts->GetTexture(f));
  std::wstring text;
  // MeasureGlyph stores nothing in the atlas, so picking drawable characters here leaves the
  // growing to the Prepare below.
  for (wchar_t c = 0x4E00; text.size() < 560 && c < 0x9FA0; ++c)
    if (m_fonts->MeasureGlyph(f, static_cast<char16_t>(c)).size > 0) text += c;
  m_log.Clear();
  ASSERT_TRUE(m_fonts->Prepare(f, text));
  const uint32_t grown = IdOf(m_fonts->GetTexture(f));
  EXPECT_NE(grown, first);
  EXPECT_EQ(m_slot->m_texture->GetHeight(grown), 384u);
  EXPECT_TRUE(m_log.Contains("[info] " + platform::ToUtf8(L"テクスチャ (id: " + std::to_wstring(first) + L") を破棄しました。") + "\n"));
  ExpectTextureHoldsAtlas(f);
}

TEST_F(FontGpuFixture, AFailedTextureMakesPrepareFailAndIsTriedAgain) {
  FontHandle f = Font::Create(12, 2);
  ASSERT_TRUE(f);
  // Just the next CreateTexture fails. The first Prepare has to report that and leave id 0; the
  // second has to make the texture with A as well as B in it.
  m_device->FailNext("CreateTexture");
  EXPECT_FALSE(m_fonts->Prepare(f, L"A"));
  EXPECT_EQ(IdOf(m_fonts->GetTexture(f)), 0u);
  ASSERT_TRUE(m_fonts->Prepare(f, L"AB"));
  ExpectTextureHoldsAtlas(f);
}

TEST_F(FontGpuFixture, DrawPutsOneAtlasQuadPerVisibleCharacter) {
  FontHandle f = Font::Create(16, 3);
  ASSERT_TRUE(f);
  const int line = m_fonts->GetLineHeight(f);
  // No Prepare comes first, so Draw itself has to store the glyphs. The escape \x01 ends at y,
  // which is no hex digit; a letter from a to f there would become part of it.
  Font::Draw(f, L"Ab\n\x01y \tA", {20, 30}, 0xFF336699u);
  const uint32_t atlasId = IdOf(m_fonts->GetTexture(f));
  ASSERT_NE(atlasId, 0u);
  ASSERT_EQ(m_sprites->quads.size(), 4u) << "A, b, y, A: no quad for the controls or the space";
  struct Expect {
    char16_t c;
    double penX, penY;
  };
  const Glyph A = m_fonts->GetGlyph(f, u'A');
  const Glyph y = m_fonts->GetGlyph(f, u'y'), space = m_fonts->GetGlyph(f, u' ');
  const Expect expected[] = {{u'A', 20, 30},
                             {u'b', 20.0 + A.advance, 30},
                             {u'y', 20, 30.0 + line},
                             {u'A', 20.0 + y.advance + space.advance, 30.0 + line}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& q = m_sprites->quads[i];
    const Glyph g = m_fonts->GetGlyph(f, expected[i].c);
    EXPECT_EQ(q.textureId, atlasId);
    // Half a pixel is taken off because Direct3D 9 puts pixel centres on whole coordinates: with
    // the pen at 20 and a bearing of 1, the left edge is 20.5. Corner v[0] is the top left, v[3]
    // the bottom right.
    const float left = static_cast<float>(expected[i].penX + g.bearing - 0.5);
    const float top = static_cast<float>(expected[i].penY + g.top - 0.5);
    EXPECT_FLOAT_EQ(q.v[0].x, left) << i;
    EXPECT_FLOAT_EQ(q.v[0].y, top) << i;
    EXPECT_FLOAT_EQ(q.v[3].x, left + g.width) << i;
    EXPECT_FLOAT_EQ(q.v[3].y, top + g.height) << i;
    // The divisors are the atlas size of a 32-pixel font, 1024 by 256, so they hold only while the
    // text fits without growth.
    EXPECT_FLOAT_EQ(q.v[0].u, g.x / 1024.0f);
    EXPECT_FLOAT_EQ(q.v[0].v, g.y / 256.0f);
    EXPECT_FLOAT_EQ(q.v[3].u, (g.x + g.width) / 1024.0f);
    EXPECT_FLOAT_EQ(q.v[3].v, (g.y + g.height) / 256.0f);
    for (const auto& v : q.v) {
      EXPECT_EQ(v.color, 0xFF336699u);
      EXPECT_EQ(v.color2, 0u);
    }
  }
}

TEST_F(FontGpuFixture, AtlasSurvivesADeviceReset) {
  FontHandle f = Font::Create(12, 4);
  ASSERT_TRUE(f);
  ASSERT_TRUE(m_fonts->Prepare(f, L"Survives \u6F22\u5B57"));
  const uint32_t id = IdOf(m_fonts->GetTexture(f));
  // The texture service has to let go before Reset and restore after it, so these three calls keep
  // this order. The id must stay and the pixels must come back without another Prepare.
  m_slot->m_texture->OnLostDevice();
  ASSERT_TRUE(gpu::Succeeded(m_device->Reset(m_device->GetPresentParameters())));
  ASSERT_TRUE(m_slot->m_texture->OnResetDevice(m_device.get(), false));
  EXPECT_EQ(IdOf(m_fonts->GetTexture(f)), id);
  ExpectTextureHoldsAtlas(f);
  // Glyphs added after the reset land in the same texture.
  ASSERT_TRUE(m_fonts->Prepare(f, L"and grows on"));
  ExpectTextureHoldsAtlas(f);
}
