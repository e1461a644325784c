// What a new glyph costs on the real OpenGL device (run under a display, e.g. xvfb-run):
// rasterising it, writing it into the font's alpha-only atlas and uploading the atlas
// texture. The credits and the title scramble through the alphabet, so new glyphs appear
// while frames are being drawn. With Mesa's software renderer the wall time is what a frame
// would stall by.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/engine.h"
#include "graphics/font.h"
#include "graphics/font_service.h"
#include "graphics/graphics_d3d9.h"
#include "platform/debug_output.h"
#include "platform/font_face.h"
#include "platform/window.h"
#include "tests/support/gl_engine.h"

namespace {

struct GlFontEngine {
  GlFontEngine() {
    if (!std::filesystem::exists("engine/shaders/d3d9/Basic3D.vs"))
      if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
    platform::SetDebugOutputHook([](const std::string&) {});
    window.reset(test_support::OpenTestWindow(L"", 640, 480));
    if (!window) return;
    g_engine = &slot;
    slot = std::make_unique<Engine>();
    slot->m_notifier = std::make_unique<test_support::ImmediateNotifier>();
    auto graphics = std::make_unique<CGraphicsD3D9>();
    ok = graphics->Init(window.get(), 640, 480, 0, true, true);
    slot->m_graphics = std::move(graphics);
    ok = ok && slot->m_font->Init();
  }
  ~GlFontEngine() {
    slot.reset();
    g_engine = nullptr;
    window.reset();
    platform::SetDebugOutputHook(nullptr);
  }
  bool ok = false;
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<Engine> slot;
};

// A fresh font of the credits' pixel size (80) or the title's (100) each round, and 40 glyphs
// it has not seen; the font's creation is not timed.
void BM_GlNewGlyphs(benchmark::State& state) {
  GlFontEngine e;
  if (!e.ok) return state.SkipWithError("no GL device (run under a display)");
  const int pixels = static_cast<int>(state.range(0));
  std::wstring text;
  for (int i = 0; i < 26; ++i) text += static_cast<wchar_t>(L'A' + i);
  for (int i = 0; i < 14; ++i) text += static_cast<wchar_t>(L'a' + i);
  for (auto _ : state) {
    state.PauseTiming();
    FontHandle f = e.slot->m_font->LoadFont(L"M+ 1p light", pixels);
    e.slot->m_font->Prepare(f, L"");  // the atlas itself is made here, untimed
    state.ResumeTiming();
    for (wchar_t c : text) e.slot->m_font->Prepare(f, std::wstring(1, c));
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GlNewGlyphs)->Arg(80)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
