// Game pads and joysticks through the input service, against SDL's virtual devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/log_capture.h"
#include "devices/input.h"
#include "devices/virtual_devices.h"
#include "platform/game_devices.h"

namespace {

using test_devices::VirtualDevice;

struct QuietSource : InputSource {
  bool IsWindowActive() const override { return true; }
  bool IsCursorOverWindow() const override { return true; }
  void GetKeyboardState(uint8_t out[256]) const override { std::memset(out, 0, 256); }
  Point GetCursorClientPos() const override { return {}; }
};

const char* const kChangeLine = "接続デバイスが変更がされました。";

class PadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::OpenGameDevices());
    InputCounters::deviceChange = 0;
    InputCounters::wheel = 0;
  }
  void TearDown() override {
    m_input.reset();
    platform::CloseGameDevices();
  }
  // Starts the service (with whatever devices are attached by then).
  CInput& Start() {
    VirtualDevice::Pump();  // the window thread has pumped before start-up ends
    m_input = std::make_unique<CInput>();
    m_input->SetSource(&m_source);
    m_input->Init(nullptr);
    return *m_input;
  }
  // One frame: the window thread's pump, then the main thread's update.
  void Frame() {
    VirtualDevice::Pump();
    m_input->Update();
  }
  int Count(const std::string& line) {
    auto lines = m_log.Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(line) != std::string::npos;
    }));
  }

  test_support::LogCapture m_log;
  QuietSource m_source;
  std::unique_ptr<CInput> m_input;
};

}  // namespace

TEST_F(PadTest, ButtonsTriggersAndThumbsInThePadLayout) {
  VirtualDevice pad = VirtualDevice::Pad();
  ASSERT_TRUE(pad.Ok());
  CInput& input = Start();
  ASSERT_TRUE(input.IsPadConnected(0));  // present at start: found without a device change
  EXPECT_FALSE(input.IsPadConnected(1));

  // Every controller button lands on its bit of the button word, and on no other.
  struct Case {
    SDL_GameControllerButton button;
    uint32_t bit;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
      {SDL_CONTROLLER_BUTTON_START, 0x0010},       {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
      {SDL_CONTROLLER_BUTTON_A, 0x1000},           {SDL_CONTROLLER_BUTTON_B, 0x2000},
      {SDL_CONTROLLER_BUTTON_X, 0x4000},           {SDL_CONTROLLER_BUTTON_Y, 0x8000},
  };
  for (const Case& c : cases) {
    pad.Button(c.button, true);
    Frame();
    EXPECT_TRUE(input.IsPadButtonDown(0, c.bit)) << c.bit;
    EXPECT_FALSE(input.IsPadButtonDown(0, 0xFFFFu & ~c.bit)) << c.bit;
    EXPECT_FALSE(input.WasPadButtonDown(0, c.bit)) << c.bit;
    Frame();
    EXPECT_TRUE(input.WasPadButtonDown(0, c.bit)) << c.bit;
    pad.Button(c.button, false);
  }
  // The guide button has no bit in the pad's word.
  pad.Button(SDL_CONTROLLER_BUTTON_GUIDE, true);
  Frame();
  EXPECT_FALSE(input.IsPadButtonDown(0, 0xFFFFFFFFu));

  // A virtual pad's trigger spans the whole axis: -32768 released, 0 half way, 32767 full.
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up is negative; the pad's y grows upwards
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 12345);
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  Frame();
  EXPECT_EQ(input.GetPadTrigger(0, false), 255);
  EXPECT_EQ(input.GetPadTrigger(0, true), 127);  // SDL reads the middle as 16383
  EXPECT_EQ(input.GetPadThumb(0, 0), -32768);
  EXPECT_EQ(input.GetPadThumb(0, 1), 32767);
  EXPECT_EQ(input.GetPadThumb(0, 2), 12345);
  EXPECT_EQ(input.GetPadThumb(0, 3), -32767);
  EXPECT_EQ(input.GetPadThumb(0, 4), 0);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  Frame();
  EXPECT_EQ(input.GetPadTrigger(0, false), 0);
}

TEST_F(PadTest, APadIsFoundOnlyAfterADeviceChangeAndLostAtOnce) {
  CInput& input = Start();
  EXPECT_FALSE(input.IsPadConnected(0));

  VirtualDevice pad = VirtualDevice::Pad();
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();
  EXPECT_FALSE(input.IsPadConnected(0)) << "absent pads are not asked before a device change";
  input.OnDeviceChange();
  input.OnDeviceChange();  // two notifications before a frame make one change
  Frame();
  ASSERT_TRUE(input.IsPadConnected(0));
  EXPECT_TRUE(input.IsPadButtonDown(0, 0x1000));
  EXPECT_EQ(Count(kChangeLine), 1);

  // Unplugged: disconnected and cleared from the next frame on, without a notification.
  pad.Detach();
  Frame();
  EXPECT_FALSE(input.IsPadConnected(0));
  EXPECT_FALSE(input.IsPadButtonDown(0, 0xFFFFFFFFu));

  VirtualDevice again = VirtualDevice::Pad();
  Frame();
  Frame();
  EXPECT_FALSE(input.IsPadConnected(0));
  input.OnDeviceChange();
  Frame();
  EXPECT_TRUE(input.IsPadConnected(0));
  EXPECT_EQ(Count(kChangeLine), 2);
}

TEST_F(PadTest, FourPadsKeepTheirSlotsAndAFifthWaits) {
  VirtualDevice pads[] = {VirtualDevice::Pad("P0"), VirtualDevice::Pad("P1"),
                          VirtualDevice::Pad("P2"), VirtualDevice::Pad("P3")};
  CInput& input = Start();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(input.IsPadConnected(i)) << i;
  pads[2].Button(SDL_CONTROLLER_BUTTON_Y, true);
  Frame();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(input.IsPadButtonDown(i, 0x8000), i == 2) << i;

  // Slot 1 goes; the others keep their numbers and a new pad takes the free slot.
  pads[1].Detach();
  VirtualDevice fifth = VirtualDevice::Pad("P4");
  fifth.Button(SDL_CONTROLLER_BUTTON_B, true);
  input.OnDeviceChange();
  Frame();
  EXPECT_TRUE(input.IsPadButtonDown(2, 0x8000));
  ASSERT_TRUE(input.IsPadConnected(1));
  EXPECT_TRUE(input.IsPadButtonDown(1, 0x2000));
}

TEST_F(PadTest, VibrationReachesThePadAndStopsWhileDisabled) {
  VirtualDevice pad = VirtualDevice::Pad();
  CInput& input = Start();
  input.SetPadVibration(0, 1000, 60000);
  EXPECT_EQ(pad.LastRumble().low, 1000);
  EXPECT_EQ(pad.LastRumble().high, 60000);

  pad.Button(SDL_CONTROLLER_BUTTON_X, true);
  Frame();
  ASSERT_TRUE(input.IsPadButtonDown(0, 0x4000));

  input.EnableXInput(false);
  EXPECT_EQ(pad.LastRumble().low, 0);
  EXPECT_EQ(pad.LastRumble().high, 0);
  pad.Button(SDL_CONTROLLER_BUTTON_X, false);
  Frame();
  EXPECT_TRUE(input.IsPadButtonDown(0, 0x4000)) << "disabled pads are not read";
  const int calls = pad.LastRumble().calls;
  input.EnableXInput(false);  // no change: nothing is sent
  EXPECT_EQ(pad.LastRumble().calls, calls);

  input.EnableXInput(true);
  EXPECT_EQ(pad.LastRumble().low, 1000);
  EXPECT_EQ(pad.LastRumble().high, 60000);
  Frame();
  EXPECT_FALSE(input.IsPadButtonDown(0, 0x4000));
}

TEST_F(PadTest, BatteryLevels) {
  // SDL's power levels onto the pad's 0-5 scale.
  struct Case {
    bool known;
    platform::PadPower power;
    int level;
  };
  const Case cases[] = {
      {true, platform::PadPower::Unknown, 0}, {true, platform::PadPower::Empty, 1},
      {true, platform::PadPower::Low, 2},     {true, platform::PadPower::Medium, 3},
      {true, platform::PadPower::Full, 4},    {true, platform::PadPower::Wired, 5},
      {false, platform::PadPower::Full, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PadBatteryLevel(c.known, c.power), c.level);

  // A virtual pad reports no power level (SDL cannot give one a battery); an empty slot, an
  // index out of range and a service whose pads are unavailable all give 0.
  VirtualDevice pad = VirtualDevice::Pad();
  CInput& input = Start();
  ASSERT_TRUE(input.IsPadConnected(0));
  platform::PadPower power;
  ASSERT_TRUE(platform::GetPadPower(0, power));
  EXPECT_EQ(power, platform::PadPower::Unknown);
  EXPECT_EQ(input.GetPadBattery(0), 0);
  EXPECT_EQ(input.GetPadBattery(1), 0);
  EXPECT_EQ(input.GetPadBattery(7), 0);
  CInput notStarted;
  EXPECT_EQ(notStarted.GetPadBattery(0), 0);
}

TEST_F(PadTest, JoysticksHaveRangesPositionsButtonsAndAConnectLine) {
  VirtualDevice stick = VirtualDevice::Stick("Test Stick", 3, 40);
  VirtualDevice pad = VirtualDevice::Pad();  // a pad is not a joystick
  stick.Axis(0, -32768);
  stick.Axis(1, 32767);
  stick.Axis(2, 0);
  stick.Button(0, true);
  stick.Button(5, true);
  stick.Button(35, true);  // beyond the 32 bits of the record
  CInput& input = Start();
  EXPECT_EQ(Count("ジョイスティックが接続可能です。"), 1);
  EXPECT_EQ(Count("接続されたコントローラ id:0(Test Stick)"), 1);
  EXPECT_EQ(Count("接続されたコントローラ id:1"), 0);

  const JoystickState* j = input.GetJoystick(0);
  ASSERT_TRUE(j->connected);
  EXPECT_EQ(j->xMin, 0u);
  EXPECT_EQ(j->xMax, 65535u);
  EXPECT_EQ(j->zMax, 65535u);
  EXPECT_EQ(j->rMax, 0u);  // the device has three axes
  EXPECT_EQ(j->x, 0u);
  EXPECT_EQ(j->y, 65535u);
  EXPECT_EQ(j->z, 32768u);
  EXPECT_EQ(j->buttonCount, 40u);
  EXPECT_EQ(j->buttons, (1u << 0) | (1u << 5));
  EXPECT_FALSE(input.GetJoystick(1)->connected);

  stick.Axis(0, 100);
  Frame();
  EXPECT_EQ(input.GetJoystick(0)->x, 32868u);

  // Unplugged: cleared at once; plugged again: found after a device change only.
  stick.Detach();
  Frame();
  EXPECT_FALSE(input.GetJoystick(0)->connected);
  EXPECT_EQ(input.GetJoystick(0)->xMax, 0u);
  VirtualDevice again = VirtualDevice::Stick("Other Stick", 2, 4);
  Frame();
  EXPECT_FALSE(input.GetJoystick(0)->connected);
  input.OnDeviceChange();
  Frame();
  EXPECT_TRUE(input.GetJoystick(0)->connected);
  EXPECT_EQ(input.GetJoystick(0)->buttonCount, 4u);
}
