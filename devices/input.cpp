#include "devices/input.h"

#include <cstring>

#include "app/engine.h"
#include "app/log.h"
#include "platform/keyboard.h"
#include "platform/window.h"

namespace InputCounters {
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

bool Down(uint8_t state) { return (state & 0x80) != 0; }

}  // namespace

CInput::CInput() : m_source(&g_windowSource) {}
CInput::~CInput() = default;

bool CInput::Init(platform::Window* window) {
  m_window = window;
  // Pads, the pen and classic joysticks are not connected to devices on this platform yet:
  // they read as absent, which is what the engine does when their libraries are missing.
  Log::Info(L"Wintab32.dll が見つかりませんでした。ペンタブから筆圧や傾きを測定することができません。");
  Log::Info(L"ジョイスティックを利用できません。");
  return true;
}

void CInput::OnWheel(int direction) {
  if (direction == -1) {
    InputCounters::wheel.fetch_sub(1);
  } else if (direction == 1) {
    InputCounters::wheel.fetch_add(1);
  }
}

void CInput::OnDeviceChange() { InputCounters::deviceChange.fetch_add(1); }

void CInput::Update() {
  if (InputCounters::deviceChange.exchange(0) != 0) {
    Log::Info(L"接続デバイスが変更がされました。");
  }

  // Keyboard: only the active window sees keys; shift is either shift.
  std::memcpy(m_previousKeys, m_keys, sizeof(m_keys));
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
  m_source->GetKeyboardState(buttons);
  m_left = Down(buttons[platform::VK_LBUTTON]) ? 1 : 0;
  m_right = Down(buttons[platform::VK_RBUTTON]) ? 1 : 0;
  // A press counts only when it begins over the active window; one already held stays.
  if (!(m_source->IsCursorOverWindow() && active)) {
    if (m_left && !m_previousLeft) m_left = 0;
    if (m_right && !m_previousRight) m_right = 0;
  }
}

bool CInput::WasKeyDown(int key) const {
  return key >= 0 && key < 256 && Down(m_previousKeys[key]);
}
bool CInput::IsKeyDown(int key) const { return key >= 0 && key < 256 && Down(m_keys[key]); }

bool CInput::WasMouseDown(int button) const {
  return button == 0 ? m_previousLeft != 0 : button == 1 ? m_previousRight != 0 : false;
}
bool CInput::IsMouseDown(int button) const {
  return button == 0 ? m_left != 0 : button == 1 ? m_right != 0 : false;
}

Point CInput::GetMouseDelta() const {
  return {m_mouse.x - m_previousMouse.x, m_mouse.y - m_previousMouse.y};
}

void CInput::EnableXInput(bool enable) {
  if (m_xinputAvailable && enable != (m_xinputEnabled != 0)) m_xinputEnabled = enable;
}

namespace {
bool PadIndexOk(int index) { return index >= 0 && index < 4; }
}  // namespace

bool CInput::IsPadConnected(int index) const {
  return PadIndexOk(index) && m_padConnected[index] != 0;
}
bool CInput::WasPadButtonDown(int index, uint32_t mask) const {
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
void CInput::SetPadVibration(int, uint16_t, uint16_t) {}
int CInput::GetPadBattery(int) const { return 0; }
const JoystickState* CInput::GetJoystick(int index) const {
  return PadIndexOk(index) ? &m_joysticks[index] : nullptr;
}
