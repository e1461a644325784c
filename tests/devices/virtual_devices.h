#pragma once
// Pads and joysticks made with SDL's virtual joystick driver: the input service finds them
// through the same SDL calls as real devices. The test thread stands in for the window thread:
// Pump() is what the window thread's event pump does for the devices.
#include <SDL.h>

#include <string>

namespace test_devices {

class VirtualDevice {
 public:
  // A game pad with every controller button and axis, or a classic joystick.
  static VirtualDevice Pad(const char* name = "Test Pad") {
    return VirtualDevice(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                         SDL_CONTROLLER_BUTTON_MAX, name);
  }
  static VirtualDevice Stick(const char* name, int axes, int buttons) {
    return VirtualDevice(SDL_JOYSTICK_TYPE_FLIGHT_STICK, axes, buttons, name);
  }

  VirtualDevice(VirtualDevice&& o) noexcept : m_joystick(o.m_joystick), m_rumble(o.m_rumble) {
    o.m_joystick = nullptr;
    o.m_rumble = nullptr;
  }
  ~VirtualDevice() { Detach(); }

  bool Ok() const { return m_joystick != nullptr; }
  void Button(int button, bool down) {
    SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0);
  }
  void Axis(int axis, int value) {
    SDL_JoystickSetVirtualAxis(m_joystick, axis, static_cast<Sint16>(value));
  }
  // Motor speeds the device last received, and how many times it was told.
  struct Rumble {
    int low = -1, high = -1, calls = 0;
  };
  const Rumble& LastRumble() const { return *m_rumble; }

  void Detach() {
    if (!m_joystick) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(m_joystick);
    SDL_JoystickClose(m_joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    m_joystick = nullptr;
    delete m_rumble;
    m_rumble = nullptr;
    Pump();
  }

  static void Pump() { SDL_JoystickUpdate(); }

 private:
  VirtualDevice(SDL_JoystickType type, int axes, int buttons, const char* name)
      : m_rumble(new Rumble) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(type);
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.name = name;
    d.userdata = m_rumble;
    d.Rumble = [](void* user, Uint16 low, Uint16 high) {
      auto* r = static_cast<Rumble*>(user);
      r->low = low;
      r->high = high;
      ++r->calls;
      return 0;
    };
    int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) m_joystick = SDL_JoystickOpen(index);
    Pump();
  }

  SDL_Joystick* m_joystick = nullptr;
  Rumble* m_rumble = nullptr;
};

}  // namespace test_devices
