/*
 * Declares the input service as an abstract interface, the concrete class behind it, and the plain
 * records it stores for pads and joysticks. Window activity, cursor position and key bytes come in
 * through a replaceable source, while wheel and device-change counts come in through atomics
 * shared with the window thread. Keys, mouse buttons and pad buttons are kept as a previous and a
 * current value, so a change can be told from a held state. The getters defined inline only return
 * stored members and never touch a device.
 */
#pragma once
// Keyboard, mouse, wheel, game pads, pen tablets and joysticks: a snapshot taken once per frame.
#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {
class Window;
class PenTablet;
// An opaque declaration is enough to pass the enum by value. Its underlying type is int here, so
// the full definition must keep int.
enum class PadPower;
}

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  // Built on == so the two can't disagree: (3,4) against (3,5) is not equal, so this gives true.
  bool operator!=(const Point& o) const { return !(*this == o); }
};

// Only the buttons carry a previous value; triggers (0 to 255) and thumbs hold just the latest
// reading. A thumb can be -32768, whose negation doesn't fit in int16_t, so widen to int first.
struct PadState {
  uint32_t previousButtons = 0, buttons = 0;
  uint8_t leftTrigger = 0, rightTrigger = 0;
  int16_t leftThumbX = 0, leftThumbY = 0, rightThumbX = 0, rightThumbY = 0;
};

// Each axis keeps its own range beside its raw position. In a default record min equals max, so
// scaling by max - min must allow for a zero divisor.
struct JoystickState {
  uint32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
  uint32_t rMin = 0, rMax = 0, uMin = 0, uMax = 0, vMin = 0, vMax = 0;
  uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
  uint32_t buttonCount = 0, buttons = 0;
  uint8_t connected = 0;
};

class IInput {
 public:
  virtual ~IInput() = default;
  virtual bool Init(platform::Window* window) = 0;
  virtual void OnWheel(int direction) = 0;
  virtual void OnDeviceChange() = 0;
  virtual void Update() = 0;
  virtual bool WasKeyDown(int key) const = 0;
  virtual bool IsKeyDown(int key) const = 0;
  virtual bool WasMouseDown(int button) const = 0;
  virtual bool IsMouseDown(int button) const = 0;
  virtual Point GetMousePos() const = 0;
  virtual Point GetMouseMovePos() const = 0;
  virtual Point GetMouseDelta() const = 0;
  virtual int GetWheel() const = 0;
  virtual int GetPenPressure() const = 0;
  virtual int GetPenAltitude() const = 0;
  virtual int GetPenAzimuth() const = 0;
  virtual void EnableXInput(bool enable) = 0;
  virtual bool IsPadConnected(int index) const = 0;
  virtual bool WasPadButtonDown(int index, uint32_t mask) const = 0;
  virtual bool IsPadButtonDown(int index, uint32_t mask) const = 0;
  virtual int GetPadTrigger(int index, bool right) const = 0;
  virtual int16_t GetPadThumb(int index, int axis) const = 0;
  virtual void SetPadVibration(int index, uint16_t leftMotor, uint16_t rightMotor) = 0;
  virtual int GetPadBattery(int index) const = 0;
  virtual const JoystickState* GetJoystick(int index) const = 0;
};

// Where the input service reads the world from; the real one asks the window and the key
// table, tests provide their own.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual bool IsWindowActive() const = 0;
  virtual bool IsCursorOverWindow() const = 0;
  // The 256 is not enforced, since the parameter is really a pointer; callers must pass a buffer
  // of at least that size.
  virtual void GetKeyboardState(uint8_t out[256]) const = 0;
  virtual Point GetCursorClientPos() const = 0;
};

class CInput : public IInput {
 public:
  CInput();
  // Defined out of line because PenTablet is only forward-declared here, and unique_ptr needs the
  // complete type to delete it.
  ~CInput() override;
  bool Init(platform::Window* window) override;
  void OnWheel(int direction) override;
  void OnDeviceChange() override;
  void Update() override;
  bool WasKeyDown(int key) const override;
  bool IsKeyDown(int key) const override;
  bool WasMouseDown(int button) const override;
  bool IsMouseDown(int button) const override;
  Point GetMousePos() const override { return m_mouse; }
  Point GetMouseMovePos() const override { return m_movePoint; }
  Point GetMouseDelta() const override;
  int GetWheel() const override { return m_wheel; }
  int GetPenPressure() const override { return m_penPressure; }
  int GetPenAltitude() const override { return m_penAltitude; }
  int GetPenAzimuth() const override { return m_penAzimuth; }
  void EnableXInput(bool enable) override;
  bool IsPadConnected(int index) const override;
  bool WasPadButtonDown(int index, uint32_t mask) const override;
  bool IsPadButtonDown(int index, uint32_t mask) const override;
  int GetPadTrigger(int index, bool right) const override;
  int16_t GetPadThumb(int index, int axis) const override;
  void SetPadVibration(int index, uint16_t leftMotor, uint16_t rightMotor) override;
  int GetPadBattery(int index) const override;
  const JoystickState* GetJoystick(int index) const override;

  // Tests replace where the snapshot comes from; the service does not own it.
  void SetSource(const InputSource* source) { m_source = source; }

 private:
  void PollPads(bool all);
  bool ReadJoystick(int id);  // false (and the record cleared) when the joystick is absent

  bool m_devicesOpen = false;
  platform::Window* m_window = nullptr;
  // Borrowed pointer: the source must stay alive until it is replaced or no longer used.
  const InputSource* m_source = nullptr;
  Point m_previousMouse, m_mouse, m_movePoint;
  int m_wheel = 0;
  // Previous 0 with current set means newly pressed; both set means held. Only 0 to 255 may index
  // these arrays, though keys arrive as int.
  uint8_t m_previousKeys[256] = {};
  uint8_t m_keys[256] = {};
  uint8_t m_previousLeft = 0, m_previousRight = 0, m_left = 0, m_right = 0;
  uint8_t m_xinputAvailable = 0, m_xinputEnabled = 0;
  // Valid pad indexes are 0 to 3, matching XInput's four controllers.
  uint8_t m_padConnected[4] = {};
  PadState m_pads[4];
  uint8_t m_wintabAvailable = 0;
  std::unique_ptr<platform::PenTablet> m_pen;  // open while pens can be read
  int m_penPressure = 0, m_penAltitude = 0, m_penAzimuth = 0;
  uint8_t m_joysticksAvailable = 0;
  JoystickState m_joysticks[4];
};

// Battery level of a pad: 0 unknown or absent, 1-4 empty to full, 5 wired.
int PadBatteryLevel(bool known, platform::PadPower power);

// The two process-wide counters the window thread feeds.
namespace InputCounters {
// Atomic so threads can share it without a data race. Taking the count needs one exchange(0): with
// a separate load of 3 and store of 0, a step added in between would be lost.
extern std::atomic<int32_t> wheel;
extern std::atomic<int32_t> deviceChange;
}  // namespace InputCounters
