#pragma once
// Game pads and joysticks on SDL2. Pads are the devices SDL knows as game controllers and sit in
// four numbered slots that keep their number while the pad stays attached, like the user
// indices of a pad driver; joysticks are the other devices, in ids 0-3. The input service reads
// them from the main thread while the window thread pumps SDL's events (which also updates the
// devices' states), so every read happens under SDL's joystick lock, taken once per frame.
#include <cstdint>
#include <string>

namespace platform {

// The pad state in the layout of an XInput gamepad: the button word uses XInput's bit values,
// triggers are 0-255, thumbs are signed 16-bit with y positive upwards.
struct PadReading {
  uint32_t buttons = 0;
  uint8_t leftTrigger = 0, rightTrigger = 0;
  int16_t leftThumbX = 0, leftThumbY = 0, rightThumbX = 0, rightThumbY = 0;
};

enum PadButton : uint32_t {
  kPadDpadUp = 0x0001,
  kPadDpadDown = 0x0002,
  kPadDpadLeft = 0x0004,
  kPadDpadRight = 0x0008,
  kPadStart = 0x0010,
  kPadBack = 0x0020,
  kPadLeftThumb = 0x0040,
  kPadRightThumb = 0x0080,
  kPadLeftShoulder = 0x0100,
  kPadRightShoulder = 0x0200,
  kPadA = 0x1000,
  kPadB = 0x2000,
  kPadX = 0x4000,
  kPadY = 0x8000,
};

enum class PadPower { Unknown, Empty, Low, Medium, Full, Wired };

// Six axes mapped to 0-65535 (0 at the top or left), the buttons as bits.
struct JoystickReading {
  int axisCount = 0;  // axes the device really has, at most 6 are read
  uint32_t axes[6] = {};
  uint32_t buttonCount = 0;
  uint32_t buttons = 0;  // the first 32 buttons
};

// Starts SDL's joystick and game-controller subsystems (idempotent); false when they are not
// available. Device notifications that SDL sends for the devices already present at start are
// dropped: they are not changes. Joystick state events are switched off as well, since the
// state is read directly and a streaming stick would otherwise flood the window's queue.
bool OpenGameDevices();
// Each successful open is matched by one close; the last closes every device and stops the
// subsystems.
void CloseGameDevices();

// One consistent snapshot: hold the lock around a frame's reads.
void LockGameDevices();
void UnlockGameDevices();

// After a device change: closes devices that went away and opens new ones into free slots.
void RescanGameDevices();

bool ReadPad(int slot, PadReading& out);  // false: no pad in that slot (or it went away)
// Motor speeds stay until changed (SDL's rumble has a duration; it is renewed while the pads are
// read).
bool SetPadRumble(int slot, uint16_t low, uint16_t high);
// Disabled pads are silent: their motors stop and resume their speeds when enabled again.
void EnablePads(bool enable);
bool GetPadPower(int slot, PadPower& out);

bool ReadJoystick(int id, JoystickReading& out);  // false: no joystick with that id
std::string GetJoystickName(int id);                // UTF-8

}  // namespace platform
