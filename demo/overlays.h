#pragma once
// The two overlays drawn over every scene: the white fade between scenes and, switched by F1,
// a small panel with the bar, the beat and the frame rate.
#include <cstdint>
#include <string>

class BeatClock;

// Alpha of the white fade for a frame drawn at `bar` and `barTick`, or -1 when none is drawn.
// Scenes fade out over the last quarter of their last bar and in over the first eighth (field,
// sea) or quarter (city) of their first; the field's change from day to night has no fade.
int FadeAlpha(int32_t bar, int32_t barTick);
// Draws the fade over the whole client area (width x height) when one applies.
void DrawFadeOverlay(int32_t bar, int32_t barTick, int width, int height);

// F1 switches the panel on the frame its key goes down; holding it switches once.
constexpr int kInfoKey = 0x70;
bool ToggledInfo(bool shown, bool keyDown, bool keyWasDown);

// The bar as the panel shows it: at least three digits, zero-padded ("007", "123").
void FormatBar(int32_t bar, std::wstring& out);
// The frame rate as the panel shows it ("60fps").
void FormatFps(int fps, std::wstring& out);

// Position of beat square i (0..7): two rows, even squares above, odd below.
struct SquarePosition {
  int x = 0, y = 0;
};
SquarePosition InfoSquare(int i);

// The panel, run every frame after the clock update: reads F1, then draws when switched on.
// Keeps its text buffers between frames so that a shown panel allocates nothing per frame.
class InfoOverlay {
 public:
  void Run(BeatClock& clock);

 private:
  std::wstring m_barText;
  std::wstring m_fpsText;
};
