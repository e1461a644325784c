/*
 * Translates SDL scancodes to Windows virtual-key codes and keeps the table of which keys are
 * down. SetKeyDown writes one entry and refreshes the matching side-neutral modifier, while
 * GetKeyboardState and GetKeyState read the same table. Translation does not touch the table, so
 * an event handler passes the resulting code to SetKeyDown itself.
 */
#include "platform/keyboard.h"

#include <SDL_scancode.h>

#include <atomic>

namespace platform {
namespace {

// Each entry is atomic by itself, but the table has no lock: a copy taken during a write can mix
// entries from before and after it.
std::atomic<uint8_t> g_keys[256];

}  // namespace

int VirtualKeyFromScancode(int sc) {
  // SDL numbers letters consecutively, as the virtual-key codes do, so an offset is enough. Digits
  // need a separate case because SDL places 0 after 9.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  if (sc == SDL_SCANCODE_0) return '0';
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
  // The keypad digits 1 to 9 map to 0x61 to 0x69; keypad 0 is handled in the switch as 0x60.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    default: return 0;
  }
}

void SetKeyDown(int vk, bool down) {
  // Code 0 is what VirtualKeyFromScancode returns for an unmapped key, so such events are dropped
  // here.
  if (vk <= 0 || vk > 255) return;
  g_keys[vk] = down ? 0x80 : 0;
  // The side-neutral codes follow either side, as the system's own table does.
  auto both = [](int l, int r) -> uint8_t { return g_keys[l] | g_keys[r]; };
  // The side's own entry must be written first, since the neutral one is computed from both. With
  // both Shift keys down, releasing the left leaves 0x80 from the right, so VK_SHIFT stays down.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) g_keys[VK_SHIFT] = both(VK_LSHIFT, VK_RSHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) g_keys[VK_CONTROL] = both(VK_LCONTROL, VK_RCONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) g_keys[VK_MENU] = both(VK_LMENU, VK_RMENU);
}

void GetKeyboardState(uint8_t out[256]) {
  for (int i = 0; i < 256; ++i) out[i] = g_keys[i].load(std::memory_order_relaxed);
}

int16_t GetKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  // The set top bit makes the result negative, so callers may test for < 0. The low bit, which
  // Windows uses for toggle state, is never set.
  return (g_keys[vk] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

void ResetKeyboard() {
  for (auto& k : g_keys) k = 0;
}

}  // namespace platform
