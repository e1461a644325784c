/*
 * Draws the greetings title and, one after another, the names below it, as a function of the tick
 * alone. DrawGreetings turns the tick into k, counted from the first name, and TitleColor and
 * GreetingAt decide from k what is visible. No state is kept between frames, so any tick can be
 * drawn on its own.
 */
#include "demo/greetings.h"

namespace {

const std::wstring kNames[kGreetingCount] = {L"Pellox", L"velko",    L"q772",  L"M_V=QLZ2040=",
                                            L"Tarvu",  L"kenaveli", L"Pwuxi", L"lcurve"};
const std::wstring kTitle = L"Greetings";
constexpr uint32_t kBlue = 0x000000FFu;

uint32_t BlueWithAlpha(int alpha) {
  return (static_cast<uint32_t>(alpha & 0xFF) << 24) | kBlue;
}

}  // namespace

const std::wstring& GreetingName(int n) {
  return kNames[n];
}

const std::wstring& GreetingsTitle() {
  return kTitle;
}

bool TitleColor(int k, uint32_t& color) {
  if (k >= -1255 && k <= -1000) {
    // At k = -1255 the value is -1280, whose low byte is 0; at -1000 it is -1025, giving 255.
    color = BlueWithAlpha(k - 25);  // the low byte runs from 0 up to 255
  } else if (k > -1000 && k < 4900) {
    color = 0xFF0000FFu;
  } else if (k >= 4900 && k < 5155) {
    color = BlueWithAlpha(35 - k);  // from 255 down to 1
  } else {
    return false;
  }
  return true;
}

bool GreetingAt(int k, GreetingFrame& frame) {
  // Testing k < 0 first matters, since division truncates toward zero and would give small
  // negative values index 0.
  if (k < 0 || k > kGreetingCount * kTicksPerGreeting - 1) return false;
  frame.name = k / kTicksPerGreeting;
  frame.age = k % kTicksPerGreeting;
  frame.echoOffset = 0.05 * frame.age;
  // Alpha starts at 160 and falls linearly, reaching 80 halfway through the name's turn.
  frame.echoColor = BlueWithAlpha((kTicksPerGreeting - frame.age) * 160 / kTicksPerGreeting);
  return true;
}

TextPlace CentredName(const TextRect& measured, int windowWidth) {
  return {measured.x + (windowWidth - measured.width) / 2, measured.y + 270};
}

std::wstring GreetingsText() {
  std::wstring all = GreetingsTitle();
  for (const std::wstring& name : kNames) all += name;
  return all;
}

void DrawGreetings(const FontHandle& font, int tick, int windowWidth) {
  const int k = tick - kGreetingsStart;
  uint32_t color = 0;
  if (TitleColor(k, color)) Font::Draw(font, GreetingsTitle(), {300.0, 210.0}, color);
  GreetingFrame frame;
  // The title is already drawn here, as it appears before the first name.
  if (!GreetingAt(k, frame)) return;
  const std::wstring& name = kNames[frame.name];
  const TextPlace at = CentredName(Font::Measure(font, name), windowWidth);
  Font::Draw(font, name, {static_cast<double>(at.x), static_cast<double>(at.y)}, 0xFF0000FFu);
  Font::Draw(font, name, {at.x + frame.echoOffset, at.y + frame.echoOffset}, frame.echoColor);
}
