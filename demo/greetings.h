#pragma once
// The greetings over the sea: the title "Greetings" fading in and out around eight names
// shown one after another for 600 ticks each, every name with a fading copy drifting away
// from it. The timing and placement are plain functions of K = T - 27000 so they can be
// checked without a device; DrawGreetings puts them on screen.
#include <cstdint>
#include <string>

#include "graphics/font.h"

constexpr int kGreetingsStart = 27000;
constexpr int kGreetingCount = 8;
constexpr int kTicksPerGreeting = 600;

// Kept as strings for the whole run: drawing them makes no copies.
const std::wstring& GreetingName(int n);  // n in 0..7
const std::wstring& GreetingsTitle();

// The title's colour at K (0xAARRGGBB, pure blue); false when it is not drawn at K.
bool TitleColor(int k, uint32_t& color);

// The name shown at K: which one, and a = ticks since it appeared. False outside the
// eight names' window.
struct GreetingFrame {
  int name = 0;
  int age = 0;
  double echoOffset = 0;    // pixels right and down, 0 to 30
  uint32_t echoColor = 0;   // pure blue, alpha 160 falling to 0
};
bool GreetingAt(int k, GreetingFrame& frame);

// Where a name goes: centred on the window's width from its measured extent, 270 pixels
// below its inked top.
struct TextPlace {
  int x = 0;
  int y = 0;
};
TextPlace CentredName(const TextRect& measured, int windowWidth);

// Every character the greetings draw, for preparing the font's glyphs at loading so the
// first frame of a name does not stop to rasterise them.
std::wstring GreetingsText();

// Draws the title and the current name with its echo for tick T in the greetings font.
void DrawGreetings(const FontHandle& font, int tick, int windowWidth);
