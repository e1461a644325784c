// Glyph rasterisation and the per-frame cost of text: preparing, laying out and measuring a
// 1000-character text, and blending one into an image.
#include <benchmark/benchmark.h>

#include "app/engine.h"
#include "graphics/font_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "image/image.h"
#include "platform/font_face.h"
#include "platform/gpu_fake_device.h"

namespace {

// Times text work at three depths: one glyph rasterised straight from a font face, glyphs prepared
// through the font service, and a fixed 1000-character text drawn, measured or blended. The face
// benchmark registers the font files itself; the others each build a Running, which points the
// global g_engine at its own slot so that the free Font functions have an engine to work on. As
// that pointer is shared, two Running objects must not be alive at once.
struct Registered {
  Registered() {
    for (const wchar_t* f : {L"engine/fonts/mplus-1p-regular.ttf", L"engine/fonts/umeplus-p-gothic.ttf"})
      platform::AddPrivateFontFile(f);
  }
};

// An engine whose font service is started, for the free functions, with textures and
// sprites on the device without a GPU: what is measured is the engine's own work per frame.
struct Running {
  std::unique_ptr<gpu::FakeDevice> device;
  std::unique_ptr<Engine> slot;
  CFont* fonts = nullptr;
  Running() {
    gpu::PresentParameters params;
    params.backBufferWidth = 640;
    params.backBufferHeight = 480;
    device = std::make_unique<gpu::FakeDevice>(params);
    // The global holds the address of the slot, not of the engine, so it can be set while the slot
    // is still empty.
    g_engine = &slot;
    slot = std::make_unique<Engine>();
    slot->m_texture = std::make_unique<CTextureD3D9>();
    slot->m_texture->Init(device.get(), false);
    slot->m_shader = std::make_unique<CShaderD3D9>();
    slot->m_shader->Init(device.get(), true);
    slot->m_sprite = std::make_unique<CSpriteD3D9>();
    slot->m_sprite->Init(device.get());
    // The cast is unchecked and the pointer does not own the service: it dangles once slot is
    // reset.
    fonts = static_cast<CFont*>(slot->m_font.get());
    fonts->Init();
  }
  ~Running() {
    // The engine goes first, while the device its services were given still exists.
    slot.reset();
    g_engine = nullptr;
  }
};

std::wstring ThousandCharacters() {
  const std::wstring line = L"Far Lanterns \u2014 greetings to everyone in the sea of lights, "
                            L"\u3042\u308A\u304C\u3068\u3046\u3054\u3056\u3044\u307E\u3059 0123456789\n";
  std::wstring text;
  while (text.size() < 1000) text += line;
  // One line is 81 characters, so the loop stops at 13 copies (1053) and this cuts the last 53,
  // matching the factor of 1000 in the item counts.
  text.resize(1000);
  return text;
}

void BM_RasteriseGlyph(benchmark::State& state) {
  // Static, because the library may call this function many times and the files need registering
  // just once, before the face is created by name.
  static Registered registered;
  auto face = platform::FontFace::Create(L"M+ 1p regular", static_cast<int>(state.range(0)));
  std::vector<uint8_t> buffer(1 << 16);
  char16_t code = 0x4E00;
  for (auto _ : state) {
    platform::GlyphMetrics gm;
    // Alternating codes so that every call rasterises.
    code = code == 0x4E00 ? 0x4E01 : 0x4E00;
    benchmark::DoNotOptimize(face->GetGlyphGray(code, gm, buffer.data(), static_cast<uint32_t>(buffer.size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RasteriseGlyph)->Arg(24)->Arg(48)->Arg(128);

void BM_PrepareHundredNewGlyphs(benchmark::State& state) {
  Running engine;
  std::wstring text;
  for (int i = 0; i < 100; ++i) text += static_cast<wchar_t>(0x4E00 + i);
  for (auto _ : state) {
    // Loading the font and releasing its handle fall inside the timed loop, so the figure includes
    // both.
    FontHandle f = engine.fonts->LoadFont(L"M+ 1p regular", 48);
    benchmark::DoNotOptimize(engine.fonts->Prepare(f, text));
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PrepareHundredNewGlyphs)->Unit(benchmark::kMillisecond);

void BM_DrawThousandCharactersPerFrame(benchmark::State& state) {
  Running engine;
  // Declared after engine, so the handle is released before the engine is destroyed.
  FontHandle f = Font::Create(15, 1);
  const std::wstring text = ThousandCharacters();
  Font::Draw(f, text, {10, 10}, 0xFFFFFFFFu);  // the first frame rasterises
  engine.device->BeginScene();
  // Empties the batch of the untimed draw, so the first timed flush carries one text, not two.
  engine.slot->m_sprite->Flush();
  for (auto _ : state) {
    // One frame: the text's quads into the batch, and the batch through the buffers.
    Font::Draw(f, text, {10, 10}, 0xFFFFFFFFu);
    engine.slot->m_sprite->Flush();
    // Keeps the fake device's call record from growing with the iteration count.
    engine.device->ClearCalls();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DrawThousandCharactersPerFrame)->Unit(benchmark::kMicrosecond);

void BM_MeasureThousandCharacters(benchmark::State& state) {
  Running engine;
  FontHandle f = Font::Create(15, 1);
  const std::wstring text = ThousandCharacters();
  for (auto _ : state) benchmark::DoNotOptimize(Font::Measure(f, text));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MeasureThousandCharacters)->Unit(benchmark::kMicrosecond);

void BM_DrawToImageThousandCharacters(benchmark::State& state) {
  Running engine;
  FontHandle f = Font::Create(15, 1);
  const std::wstring text = ThousandCharacters();
  Image image(1024, 1024);
  // The image is not cleared between rounds, so each blend lands on the previous result.
  for (auto _ : state) engine.fonts->DrawToImage(f, image, text, {0, 0}, 0xC0FFFFFFu);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DrawToImageThousandCharacters)->Unit(benchmark::kMillisecond);

}  // namespace
