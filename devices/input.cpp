/*
 * Samples keyboard, mouse, pen, pads and joysticks in Update, and the state queries answer from
 * that snapshot, while battery and vibration calls go straight to the device. Wheel steps and
 * device changes that arrive between updates gather in atomic counters, which Update reads and
 * zeroes. Init has to run first, because it opens the devices and sets the availability flags that
 * later polling depends on. Keys, mouse buttons and pad buttons keep their previous state beside
 * the current one, so a caller can tell a new press from a held one.
 */
#include "devices/input.h"

#include <cstring>

#include "common/engine.h"
#include "common/log.h"
#include "common/system.h"
#include "platform/game_devices.h"
#include "platform/keyboard.h"
#include "platform/pen_tablet.h"
#include "platform/text.h"
#include "platform/window.h"

namespace InputCounters {
// Shared by the whole process: the first Update to run takes the full count and leaves zero.
std::atomic<int32_t> wheel{0};
std::atomic<int32_t> deviceChange{0};
}  // namespace InputCounters

namespace {

// The live world: the system service's window record, the key table and the cursor.
class WindowInputSource : public InputSource {
 public:
  bool IsWindowActive() const override { return State().active != 0; }
  bool IsCursorOverWindow() const override { return State().cursorOverWindow != 0; }
  void GetKeyboardState(uint8_t out[256]) const override { platform::GetKeyboardState(out); }
  Point GetCursorClientPos() const override {
    int x = 0, y = 0;
    platform::GetCursorScreenPos(x, y);
    // Screen position minus the client area's corner: a cursor at (500, 300) over a client area
    // starting at (100, 50) gives (400, 250). Without a main window the screen position is
    // returned as it is.
    if (platform::Window* w = GetEngine().m_system->GetMainWindow()) {
      platform::Rect client = w->GetClientRect();
      x -= client.left;
      y -= client.top;
    }
    return {x, y};
  }

 private:
  static const WindowState& State() { return *GetEngine().m_system->GetWindowState(); }
};

const WindowInputSource g_windowSource;

// The top bit of a key's byte marks it as held, as in the Windows key table.
bool Down(uint8_t state) { return (state & 0x80) != 0; }

}  // namespace

CInput::CInput() : m_source(&g_windowSource) {}

CInput::~CInput() {
  if (m_devicesOpen) platform::CloseGameDevices();
}

bool CInput::Init(platform::Window* window) {
  m_window = window;
  // Pads and joysticks both come from SDL's controller subsystems; without them both read as
  // absent, as without their libraries.
  m_devicesOpen = platform::OpenGameDevices();
  if (m_devicesOpen) platform::RescanGameDevices();
  if (m_devicesOpen) {
    m_xinputAvailable = 1;
    m_xinputEnabled = 1;
    platform::LockGameDevices();
    // Asks for all four slots, since a plain poll skips those not yet marked as connected.
    PollPads(true);
    platform::UnlockGameDevices();
  }

  // Pens come from the X Input extension 2 of the window's display; without it (or without a
  // window) they read as absent, as without their library.
  m_pen = platform::PenTablet::Open(window);
  m_wintabAvailable = m_pen ? 1 : 0;
  if (m_pen) {
    Log::Info(L"XInput2 をロードしました。ペンタブが接続されていれば、筆圧や傾きを測定することができます。");
  } else {
    Log::Info(L"XInput2 が見つかりませんでした。ペンタブから筆圧や傾きを測定することができません。");
  }

  m_joysticksAvailable = m_devicesOpen ? 1 : 0;
  if (!m_joysticksAvailable) {
    Log::Info(L"ジョイスティックを利用できません。");
    // Missing devices do not make Init fail; keyboard and mouse work without them.
    return true;
  }
  Log::Info(L"ジョイスティックが接続可能です。");
  platform::LockGameDevices();
  for (int id = 0; id < 4; ++id) {
    if (!ReadJoystick(id)) continue;
    Log::Info(L"接続されたコントローラ id:" + std::to_wstring(id) + L"(" +
              platform::FromUtf8(platform::GetJoystickName(id)) + L")");
  }
  platform::UnlockGameDevices();
  return true;
}

void CInput::OnWheel(int direction) {
  // Steps add up to a net count: 1, 1 and -1 between two updates leave 1. Other values are
  // ignored.
  if (direction == -1) {
    InputCounters::wheel.fetch_sub(1);
  } else if (direction == 1) {
    InputCounters::wheel.fetch_add(1);
  }
}

void CInput::OnDeviceChange() { InputCounters::deviceChange.fetch_add(1); }

void CInput::Update() {
  // Reading and clearing in one step means a change reported at this moment is either seen now or
  // kept for the next update. Several changes count as one.
  const bool changed = InputCounters::deviceChange.exchange(0) != 0;
  if (changed) Log::Info(L"接続デバイスが変更がされました。");

  // Keyboard: only the active window sees keys; shift is either shift.
  std::memcpy(m_previousKeys, m_keys, sizeof(m_keys));
  // The clear has to follow the copy above. With an inactive window the table stays zero, so a key
  // still held reads as released.
  std::memset(m_keys, 0, sizeof(m_keys));
  const bool active = m_source->IsWindowActive();
  if (active) m_source->GetKeyboardState(m_keys);
  m_keys[platform::VK_SHIFT] = m_keys[platform::VK_RSHIFT] | m_keys[platform::VK_LSHIFT];

  m_wheel = InputCounters::wheel.exchange(0);

  // Mouse. The pointer history of the window system is not available here, so the
  // move-history point is always the current position (the rule's fallback).
  m_previousMouse = m_mouse;
  m_mouse = m_source->GetCursorClientPos();
  m_movePoint = m_mouse;

  m_previousLeft = m_left;
  m_previousRight = m_right;
  uint8_t buttons[256] = {};
  // Read into a table of its own, because m_keys is empty while the window is inactive and a
  // button held from before must still be seen.
  m_source->GetKeyboardState(buttons);
  m_left = Down(buttons[platform::VK_LBUTTON]) ? 1 : 0;
  m_right = Down(buttons[platform::VK_RBUTTON]) ? 1 : 0;
  // A press counts only when it begins over the active window; one already held stays.
  if (!(m_source->IsCursorOverWindow() && active)) {
    // When a button pressed inside is dragged out, m_previousLeft is 1 and m_left stays 1 until
    // release. When it goes down outside, m_previousLeft is 0 and the press is dropped.
    if (m_left && !m_previousLeft) m_left = 0;
    if (m_right && !m_previousRight) m_right = 0;
  }

  // Pads and joysticks: absent ones are asked again only after a device change.
  if (m_devicesOpen) {
    // The rescan runs before the lock is taken, in the same order as in Init.
    if (changed) platform::RescanGameDevices();
    platform::LockGameDevices();
    // In a frame with a device change all four slots are tried, which is how a newly connected pad
    // is found.
    if (m_xinputAvailable && m_xinputEnabled) PollPads(changed);
    platform::UnlockGameDevices();
  }

  // The pen: values only in a frame in which a pen packet came, otherwise 0.
  if (m_wintabAvailable) {
    platform::PenReading pen;
    if (!m_pen->TakePacket(pen)) pen = platform::PenReading();
    m_penPressure = pen.pressure;
    m_penAltitude = pen.altitude;
    m_penAzimuth = pen.azimuth;
  }

  if (!m_devicesOpen) return;
  platform::LockGameDevices();
  if (m_joysticksAvailable) {
    for (int id = 0; id < 4; ++id) {
      // A connected joystick is read in each update. If that read fails its state is reset, and
      // from then on it is skipped here until a device change is reported.
      if (!m_joysticks[id].connected && !changed) {
        m_joysticks[id] = JoystickState();
        continue;
      }
      ReadJoystick(id);
    }
  }
  platform::UnlockGameDevices();
}

void CInput::PollPads(bool all) {
  for (int i = 0; i < 4; ++i) {
    if (!m_padConnected[i] && !all) continue;
    platform::PadReading r;
    if (!platform::ReadPad(i, r)) {
      m_padConnected[i] = 0;
      // Resetting the whole slot keeps a pad that went away from leaving buttons or sticks stuck
      // at their last values.
      m_pads[i] = PadState();
      continue;
    }
    PadState& p = m_pads[i];
    m_padConnected[i] = 1;
    // Has to come before the new buttons are stored, or both fields would be equal and a fresh
    // press could not be told from a held one.
    p.previousButtons = p.buttons;
    p.buttons = r.buttons;
    p.leftTrigger = r.leftTrigger;
    p.rightTrigger = r.rightTrigger;
    p.leftThumbX = r.leftThumbX;
    p.leftThumbY = r.leftThumbY;
    p.rightThumbX = r.rightThumbX;
    p.rightThumbY = r.rightThumbY;
  }
}

bool CInput::ReadJoystick(int id) {
  platform::JoystickReading r;
  JoystickState& j = m_joysticks[id];
  if (!platform::ReadJoystick(id, r)) {
    j = JoystickState();
    return false;
  }
  // Axes the device has span the full range; missing ones stay at 0 with an empty range.
  uint32_t* ranges = &j.xMin;
  // The fields are addressed as arrays, so JoystickState must keep twelve range values in a row
  // from xMin, each minimum before its maximum, and six positions in a row from x. Axis 1, for
  // example, uses ranges[2], ranges[3] and positions[1]. A device with two axes gets 0 to 65535
  // for those and 0 to 0 for the other four.
  uint32_t* positions = &j.x;
  for (int a = 0; a < 6; ++a) {
    bool present = a < r.axisCount;
    ranges[2 * a] = 0;
    ranges[2 * a + 1] = present ? 65535 : 0;
    positions[a] = present ? r.axes[a] : 0;
  }
  j.buttonCount = r.buttonCount;
  j.buttons = r.buttons;
  j.connected = 1;
  return true;
}

bool CInput::WasKeyDown(int key) const {
  // The range test comes first, so a key such as -1 or 256 gives false without touching the table.
  return key >= 0 && key < 256 && Down(m_previousKeys[key]);
}
bool CInput::IsKeyDown(int key) const { return key >= 0 && key < 256 && Down(m_keys[key]); }

bool CInput::WasMouseDown(int button) const {
  // Button 0 is left and 1 is right; any other number reads as not pressed.
  return button == 0 ? m_previousLeft != 0 : button == 1 ? m_previousRight != 0 : false;
}
bool CInput::IsMouseDown(int button) const {
  return button == 0 ? m_left != 0 : button == 1 ? m_right != 0 : false;
}

Point CInput::GetMouseDelta() const {
  return {m_mouse.x - m_previousMouse.x, m_mouse.y - m_previousMouse.y};
}

void CInput::EnableXInput(bool enable) {
  // Does nothing unless the setting really changes. While pads are disabled Update does not poll
  // them, so the queries go on returning the last values read.
  if (!m_xinputAvailable || enable == (m_xinputEnabled != 0)) return;
  m_xinputEnabled = enable;
  platform::EnablePads(enable);
}

namespace {
bool PadIndexOk(int index) { return index >= 0 && index < 4; }
}  // namespace

bool CInput::IsPadConnected(int index) const {
  return PadIndexOk(index) && m_padConnected[index] != 0;
}
bool CInput::WasPadButtonDown(int index, uint32_t mask) const {
  // A mask with several bits is true when at least one of them is down: mask 0x3 matches buttons
  // 0x1.
  return PadIndexOk(index) && (m_pads[index].previousButtons & mask) != 0;
}
bool CInput::IsPadButtonDown(int index, uint32_t mask) const {
  return PadIndexOk(index) && (m_pads[index].buttons & mask) != 0;
}
int CInput::GetPadTrigger(int index, bool right) const {
  if (!PadIndexOk(index)) return 0;
  return right ? m_pads[index].rightTrigger : m_pads[index].leftTrigger;
}
int16_t CInput::GetPadThumb(int index, int axis) const {
  if (!PadIndexOk(index)) return 0;
  const PadState& p = m_pads[index];
  switch (axis) {
    case 0: return p.leftThumbX;
    case 1: return p.leftThumbY;
    case 2: return p.rightThumbX;
    case 3: return p.rightThumbY;
    default: return 0;
  }
}
void CInput::SetPadVibration(int index, uint16_t leftMotor, uint16_t rightMotor) {
  if (m_xinputAvailable && PadIndexOk(index)) platform::SetPadRumble(index, leftMotor, rightMotor);
}

int PadBatteryLevel(bool known, platform::PadPower power) {
  // The result 0 stands for unknown, whether the query failed or the power value has no case
  // below.
  if (!known) return 0;
  switch (power) {
    case platform::PadPower::Empty: return 1;
    case platform::PadPower::Low: return 2;
    case platform::PadPower::Medium: return 3;
    case platform::PadPower::Full: return 4;
    case platform::PadPower::Wired: return 5;
    default: return 0;
  }
}

int CInput::GetPadBattery(int index) const {
  if (!m_xinputAvailable || !PadIndexOk(index)) return 0;
  platform::PadPower power = platform::PadPower::Unknown;
  bool known = platform::GetPadPower(index, power);
  return PadBatteryLevel(known, power);
}
const JoystickState* CInput::GetJoystick(int index) const {
  // Null only for an index outside 0 to 3; an absent joystick still gives a pointer, so check its
  // connected field. The pointer refers to live state that the next Update overwrites.
  return PadIndexOk(index) ? &m_joysticks[index] : nullptr;
}
