/*
 * Computes a white full-window fade from the bar and the tick within it, and runs a small status
 * panel. The fade keeps no state: a negative alpha means no rectangle is drawn. The panel's on/off
 * flag lives in the beat clock, while its two strings are cleared and refilled on each shown
 * frame.
 */
#include "demo/overlays.h"

#include "app/engine.h"
#include "demo/beat_clock.h"

int FadeAlpha(int32_t bar, int32_t barTick) {
  auto clamp255 = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  // Tick 800 gives alpha 56; 255 is reached at tick 999 and the clamp holds it there.
  if ((bar == 8 || bar == 24 || bar == 32 || bar == 40) && barTick > 744) {
    return clamp255(barTick - 744);
  }
  // Falls twice as fast as the next case: at tick 100 the alpha is 55 here, 155 there.
  if ((bar == 9 || bar == 25) && barTick < 127) return clamp255(255 - 2 * barTick);
  if ((bar == 33 || bar == 41) && barTick < 255) return clamp255(255 - barTick);
  return -1;
}

void DrawFadeOverlay(int32_t bar, int32_t barTick, int width, int height) {
  int alpha = FadeAlpha(bar, barTick);
  if (alpha < 0) return;
  uint32_t color = (static_cast<uint32_t>(alpha) << 24) | 0x00FFFFFFu;
  Sprite::DrawRect(Rect2d{0, 0, static_cast<double>(width), static_cast<double>(height)}, color);
}

bool ToggledInfo(bool shown, bool keyDown, bool keyWasDown) {
  return keyDown && !keyWasDown ? !shown : shown;
}

namespace {
// Appends the decimal digits of v (v >= 0) without going through a stream or a new string.
void AppendDecimal(long long v, std::wstring& out) {
  wchar_t digits[24];
  int n = 0;
  // The body runs before the test so that 0 still yields one digit; digits come out lowest first,
  // hence the reversed copy.
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) out.push_back(digits[--n]);
}
}  // namespace

void FormatBar(int32_t bar, std::wstring& out) {
  out.clear();
  // Widened first, because negating the smallest int32_t would overflow in 32 bits.
  long long v = bar;
  if (v < 0) {
    out.push_back(L'-');
    v = -v;
  }
  // Zero padding to three characters, the sign included, as printf's "%03d" pads.
  int width = 1;
  for (long long t = v; t >= 10; t /= 10) ++width;
  // For -7 the sign and digit take two places, so one zero gives "-07".
  for (int pad = 3 - width - static_cast<int>(out.size()); pad > 0; --pad) out.push_back(L'0');
  AppendDecimal(v, out);
}

void FormatFps(int fps, std::wstring& out) {
  out.clear();
  long long v = fps;
  if (v < 0) {
    out.push_back(L'-');
    v = -v;
  }
  AppendDecimal(v, out);
  out.append(L"fps");
}

SquarePosition InfoSquare(int i) { return {105 + 25 * (i / 2), i % 2 == 0 ? 20 : 45}; }

void InfoOverlay::Run(BeatClock& clock) {
  Engine& engine = GetEngine();
  // Runs before the early return, so the key can also switch a hidden panel on.
  clock.m_showInfo = ToggledInfo(clock.m_showInfo, engine.m_input->IsKeyDown(kInfoKey),
                                 engine.m_input->WasKeyDown(kInfoKey));
  if (!clock.m_showInfo) return;
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  Sprite::DrawRect(Rect2d{5, 5, 200, 100}, 0xB4216321u);
  FormatBar(clock.m_bar, m_barText);
  Font::Draw(clock.m_largeFont, m_barText, TextPosition{10, 10}, kWhite);
  FormatFps(engine.m_system->GetFPS(), m_fpsText);
  Font::Draw(clock.m_smallFont, m_fpsText, TextPosition{13, 65}, kWhite);
  for (int i = 0; i < 8; ++i) {
    SquarePosition p = InfoSquare(i);
    uint32_t color = i == clock.m_eighth ? kWhite : 0x50FFFFFFu;
    Sprite::DrawRect(Rect2d{static_cast<double>(p.x), static_cast<double>(p.y), 20, 20}, color);
  }
}
