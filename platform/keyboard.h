#pragma once
// A 256-entry key table indexed by Windows virtual-key code, in the format of a keyboard
// state array (bit 7 = down). The window thread writes it from key and mouse-button events;
// any thread may copy it.
#include <cstdint>

namespace platform {

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_F1 = 0x70;
constexpr int VK_F10 = 0x79;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// Virtual-key code of an SDL scancode; 0 when it has none.
int VirtualKeyFromScancode(int scancode);
void SetKeyDown(int vk, bool down);
void GetKeyboardState(uint8_t out[256]);
// Bit 15 set when down, like GetKeyState.
int16_t GetKeyState(int vk);
void ResetKeyboard();

}  // namespace platform
