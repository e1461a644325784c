/*
 * Keeps up to four game controllers and four other joysticks open through SDL2 and reads their
 * state on request. Opening only starts SDL's subsystems; the slot tables are filled by a rescan,
 * which has to run after opening and after each device change. The two per-frame reads take no
 * lock themselves and rely on the caller holding the joystick lock, while the other calls that
 * touch the slots take it on their own. Rumble speeds are remembered per slot, so that reading a
 * pad can renew them and enabling the pads can bring them back.
 */
#include "platform/game_devices.h"

#include <SDL.h>

#include <algorithm>

namespace platform {
namespace {

// SDL keeps a rumble going for at most about a minute; speeds set once are renewed well before.
constexpr Uint32 kRumbleMs = 60000;
constexpr Uint32 kRumbleRenewMs = 30000;

// An instance of -1 marks an empty slot. low and high hold the speeds last asked for, even while
// the pads are disabled, and rumbleSent is the tick at which they last went to SDL.
struct PadSlot {
  SDL_GameController* controller = nullptr;
  SDL_JoystickID instance = -1;
  uint16_t low = 0, high = 0;
  Uint32 rumbleSent = 0;
};

struct JoystickSlot {
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID instance = -1;
};

bool g_open = false;
int g_users = 0;  // services that opened the devices
bool g_padsEnabled = true;
PadSlot g_pads[4];
JoystickSlot g_joysticks[4];

// Controller buttons in SDL's order and the bit each has in the pad's button word.
struct ButtonBit {
  SDL_GameControllerButton button;
  uint32_t bit;
};
constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kPadA},
    {SDL_CONTROLLER_BUTTON_B, kPadB},
    {SDL_CONTROLLER_BUTTON_X, kPadX},
    {SDL_CONTROLLER_BUTTON_Y, kPadY},
};

// SDL's triggers run 0-32767; the pad's 0-255 with both ends exact.
uint8_t Trigger(Sint16 v) {
  if (v <= 0) return 0;
  // Adding 16383, half the divisor, rounds to nearest: 64 gives 0, 65 gives 1 and 32767 gives 255.
  return static_cast<uint8_t>((static_cast<int>(v) * 255 + 16383) / 32767);
}

// SDL's stick y grows downwards, the pad's upwards.
int16_t FlipY(Sint16 v) { return static_cast<int16_t>(std::min(32767, -static_cast<int>(v))); }

// The device added and removed events are not in the table, so arrivals and departures still reach
// the queue.
void SwitchOffStateEvents() {
  static const Uint32 kStateEvents[] = {
      SDL_JOYAXISMOTION,         SDL_JOYBALLMOTION,           SDL_JOYHATMOTION,
      SDL_JOYBUTTONDOWN,         SDL_JOYBUTTONUP,             SDL_JOYBATTERYUPDATED,
      SDL_CONTROLLERAXISMOTION,  SDL_CONTROLLERBUTTONDOWN,    SDL_CONTROLLERBUTTONUP,
      SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP,
      SDL_CONTROLLERSENSORUPDATE, SDL_CONTROLLERDEVICEREMAPPED,
  };
  for (Uint32 type : kStateEvents) SDL_EventState(type, SDL_IGNORE);
}

// The caller must have checked that the pad is attached. Disabled pads are sent zeros, but low and
// high stay as they are for a later resume.
void SendRumble(PadSlot& p, Uint32 now) {
  bool on = g_padsEnabled && (p.low || p.high);
  SDL_GameControllerRumble(p.controller, on ? p.low : 0, on ? p.high : 0, on ? kRumbleMs : 0);
  p.rumbleSent = now;
}

bool Attached(const PadSlot& p) {
  return p.controller && SDL_GameControllerGetAttached(p.controller);
}

}  // namespace

// A failed open counts no user, so it must not be paired with a close.
bool OpenGameDevices() {
  if (g_open) {
    ++g_users;
    return true;
  }
  // The state is read directly every frame; the devices need not be focused to be read.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
  SwitchOffStateEvents();
  // Pumping first puts the notices for devices already present into the queue, where the two
  // flushes can drop them.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED);
  SDL_FlushEvents(SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED);
  g_open = true;
  g_users = 1;
  g_padsEnabled = true;
  return true;
}

// Handles are closed before the subsystems stop, and cleared slots let a later open start from
// empty tables. A close without an open does nothing.
void CloseGameDevices() {
  if (!g_open || --g_users > 0) return;
  SDL_LockJoysticks();
  for (PadSlot& p : g_pads) {
    if (p.controller) SDL_GameControllerClose(p.controller);
    p = PadSlot();
  }
  for (JoystickSlot& j : g_joysticks) {
    if (j.joystick) SDL_JoystickClose(j.joystick);
    j = JoystickSlot();
  }
  SDL_UnlockJoysticks();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
  g_open = false;
}

// SDL's lock is recursive, so calls that lock for themselves, such as SetPadRumble, also work
// inside a frame's lock. The last close must not fall between lock and unlock, because both look
// at g_open.
void LockGameDevices() {
  if (g_open) SDL_LockJoysticks();
}
void UnlockGameDevices() {
  if (g_open) SDL_UnlockJoysticks();
}

// Departed devices are dropped first, so their slots can be refilled in the same call. With pads
// in slots 0, 1 and 2, losing 1 leaves 2 where it is, and the next new pad takes 1.
void RescanGameDevices() {
  if (!g_open) return;
  SDL_LockJoysticks();
  for (PadSlot& p : g_pads) {
    if (p.controller && !SDL_GameControllerGetAttached(p.controller)) {
      SDL_GameControllerClose(p.controller);
      p = PadSlot();
    }
  }
  for (JoystickSlot& j : g_joysticks) {
    if (j.joystick && !SDL_JoystickGetAttached(j.joystick)) {
      SDL_JoystickClose(j.joystick);
      j = JoystickSlot();
    }
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    // The index i shifts as devices come and go; the instance id stays with one connection, so it
    // tells which devices are already open.
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    if (SDL_IsGameController(i)) {
      if (std::any_of(std::begin(g_pads), std::end(g_pads),
                      [id](const PadSlot& p) { return p.instance == id; }))
        continue;
      auto free = std::find_if(std::begin(g_pads), std::end(g_pads),
                               [](const PadSlot& p) { return p.controller == nullptr; });
      // Carry on rather than stop: later entries may be joysticks, which have a table of their
      // own.
      if (free == std::end(g_pads)) continue;
      if (SDL_GameController* c = SDL_GameControllerOpen(i)) {
        free->controller = c;
        free->instance = id;
      }
    } else {
      if (std::any_of(std::begin(g_joysticks), std::end(g_joysticks),
                      [id](const JoystickSlot& j) { return j.instance == id; }))
        continue;
      auto free = std::find_if(std::begin(g_joysticks), std::end(g_joysticks),
                               [](const JoystickSlot& j) { return j.joystick == nullptr; });
      if (free == std::end(g_joysticks)) continue;
      if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
        free->joystick = j;
        free->instance = id;
      }
    }
  }
  SDL_UnlockJoysticks();
}

// Call with the joystick lock held. On false, out is left untouched; a disabled pad still returns
// true, with a neutral reading.
bool ReadPad(int slot, PadReading& out) {
  if (slot < 0 || slot >= 4) return false;
  PadSlot& p = g_pads[slot];
  if (!Attached(p)) return false;
  SDL_GameController* c = p.controller;
  out = PadReading();
  if (g_padsEnabled) {
    for (const ButtonBit& b : kButtons)
      if (SDL_GameControllerGetButton(c, b.button)) out.buttons |= b.bit;
    out.leftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out.rightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out.leftThumbX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    // FlipY limits the result to 32767, since negating -32768 would not fit in 16 bits.
    out.leftThumbY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    out.rightThumbX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out.rightThumbY = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  }
  if (g_padsEnabled && (p.low || p.high)) {
    Uint32 now = SDL_GetTicks();
    // Unsigned subtraction survives the tick counter's wrap: sent at 0xFFFFFF00 and read at 0x100
    // gives 512 ms.
    if (now - p.rumbleSent >= kRumbleRenewMs) SendRumble(p, now);
  }
  return true;
}

// Speeds set while the pads are disabled are stored and reported as success, but the motors stay
// still until EnablePads(true). With no pad attached nothing is stored.
bool SetPadRumble(int slot, uint16_t low, uint16_t high) {
  if (slot < 0 || slot >= 4 || !g_open) return false;
  SDL_LockJoysticks();
  PadSlot& p = g_pads[slot];
  bool ok = Attached(p);
  if (ok) {
    p.low = low;
    p.high = high;
    SendRumble(p, SDL_GetTicks());
  }
  SDL_UnlockJoysticks();
  return ok;
}

void EnablePads(bool enable) {
  if (!g_open) return;
  SDL_LockJoysticks();
  g_padsEnabled = enable;
  // Pads with both speeds at zero are already still and need no call.
  for (PadSlot& p : g_pads)
    if (Attached(p) && (p.low || p.high)) SendRumble(p, SDL_GetTicks());
  SDL_UnlockJoysticks();
}

bool GetPadPower(int slot, PadPower& out) {
  if (slot < 0 || slot >= 4 || !g_open) return false;
  SDL_LockJoysticks();
  PadSlot& p = g_pads[slot];
  bool ok = Attached(p);
  if (ok) {
    switch (SDL_JoystickCurrentPowerLevel(SDL_GameControllerGetJoystick(p.controller))) {
      case SDL_JOYSTICK_POWER_EMPTY: out = PadPower::Empty; break;
      case SDL_JOYSTICK_POWER_LOW: out = PadPower::Low; break;
      case SDL_JOYSTICK_POWER_MEDIUM: out = PadPower::Medium; break;
      case SDL_JOYSTICK_POWER_FULL: out = PadPower::Full; break;
      case SDL_JOYSTICK_POWER_WIRED: out = PadPower::Wired; break;
      default: out = PadPower::Unknown; break;
    }
  }
  SDL_UnlockJoysticks();
  return ok;
}

// Call with the joystick lock held, as for ReadPad.
bool ReadJoystick(int id, JoystickReading& out) {
  if (id < 0 || id >= 4) return false;
  SDL_Joystick* j = g_joysticks[id].joystick;
  if (!j || !SDL_JoystickGetAttached(j)) return false;
  out = JoystickReading();
  // SDL reports an error as a negative count, which becomes 0 here; a stick with eight axes is
  // read as six.
  out.axisCount = std::min(6, std::max(0, SDL_JoystickNumAxes(j)));
  // Shifting by 32768 maps -32768 to 0, the centre 0 to 32768 and 32767 to 65535.
  for (int a = 0; a < out.axisCount; ++a)
    out.axes[a] = static_cast<uint32_t>(static_cast<int>(SDL_JoystickGetAxis(j, a)) + 32768);
  int buttons = std::max(0, SDL_JoystickNumButtons(j));
  out.buttonCount = static_cast<uint32_t>(buttons);
  // buttonCount may exceed 32, but the bits stop there because a shift by 32 would be undefined.
  for (int b = 0; b < std::min(buttons, 32); ++b)
    if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
  return true;
}

std::string GetJoystickName(int id) {
  if (id < 0 || id >= 4 || !g_open) return {};
  SDL_LockJoysticks();
  const char* name = g_joysticks[id].joystick ? SDL_JoystickName(g_joysticks[id].joystick) : nullptr;
  // The name is copied while the lock is held, since SDL owns the pointer and closing the device
  // may free it. An empty slot or a nameless device gives an empty string.
  std::string result = name ? name : "";
  SDL_UnlockJoysticks();
  return result;
}

}  // namespace platform
