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
#include "platform/font_face.h"
#include "platform/window.h"
#include "tests/support/gl_engine.h"

namespace {

// The GL engine with the font service started too.
struct GlFontEngine : test_support::GlEngine {
  GlFontEngine() : GlEngine(640, 480) { ok = Ok() && Slot().m_font->Init(); }
  bool ok = false;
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
    FontHandle f = e.Slot().m_font->LoadFont(L"M+ 1p light", pixels);
    e.Slot().m_font->Prepare(f, L"");  // the atlas itself is made here, untimed
    state.ResumeTiming();
    for (wchar_t c : text) e.Slot().m_font->Prepare(f, std::wstring(1, c));
    state.PauseTiming();
    f.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GlNewGlyphs)->Arg(80)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
