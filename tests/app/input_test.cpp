/*
 * Steps a CInput through simulated frames fed by a scripted source instead of a real window. A
 * test edits the fake's fields, calls Update() to take them in as one frame, then checks the
 * current state and, for held keys and buttons, that of the frame before. The fixture gives each
 * test a fresh input and runs one Update() on it, so a test's own first Update() already has a
 * previous frame behind it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "devices/input.h"
#include "platform/keyboard.h"

namespace {

struct FakeSource : InputSource {
  bool active = true, overWindow = true;
  uint8_t keys[256] = {};
  Point cursor;
  bool IsWindowActive() const override { return active; }
  bool IsCursorOverWindow() const override { return overWindow; }
  void GetKeyboardState(uint8_t out[256]) const override { std::memcpy(out, keys, 256); }
  Point GetCursorClientPos() const override { return cursor; }
};

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    input.SetSource(&source);
    input.Update();  // drain counters other tests may have left
  }
  // 0x80 is the high bit, which marks a held key in a Win32-style key table.
  void Press(int vk, bool down) { source.keys[vk] = down ? 0x80 : 0; }
  // Declared before input, so it is destroyed after the object that was given its address.
  FakeSource source;
  CInput input;
};

}  // namespace

TEST_F(InputTest, KeyHeldOverTwoFrames) {
  Press('A', true);
  input.Update();
  EXPECT_TRUE(input.IsKeyDown('A'));
  EXPECT_FALSE(input.WasKeyDown('A'));
  input.Update();
  EXPECT_TRUE(input.IsKeyDown('A'));
  EXPECT_TRUE(input.WasKeyDown('A'));
  Press('A', false);
  input.Update();
  EXPECT_FALSE(input.IsKeyDown('A'));
  EXPECT_TRUE(input.WasKeyDown('A'));
}

TEST_F(InputTest, InactiveWindowReadsEveryKeyUp) {
  Press('Q', true);
  source.active = false;
  input.Update();
  EXPECT_FALSE(input.IsKeyDown('Q'));
}

TEST_F(InputTest, ShiftIsEitherShift) {
  Press(platform::VK_RSHIFT, true);
  input.Update();
  EXPECT_TRUE(input.IsKeyDown(platform::VK_SHIFT));
  Press(platform::VK_RSHIFT, false);
  Press(platform::VK_LSHIFT, true);
  input.Update();
  EXPECT_TRUE(input.IsKeyDown(platform::VK_SHIFT));
  Press(platform::VK_LSHIFT, false);
  Press(platform::VK_SHIFT, true);  // a stale side-neutral entry does not count on its own
  input.Update();
  EXPECT_FALSE(input.IsKeyDown(platform::VK_SHIFT));
}

TEST_F(InputTest, WheelNotchesAreCountedOncePerFrame) {
  input.OnWheel(-1);
  input.OnWheel(-1);
  input.OnWheel(-1);
  input.OnWheel(5);  // only the direction of a notification counts; other values are ignored
  input.Update();
  // The three -1 notifications sum to -3 and the 5 adds nothing; the next Update() finds no new
  // ones and reports 0.
  EXPECT_EQ(input.GetWheel(), -3);
  input.Update();
  EXPECT_EQ(input.GetWheel(), 0);
}

TEST_F(InputTest, PressOutsideIsIgnoredButADragOutsideStaysDown) {
  source.overWindow = false;
  Press(platform::VK_LBUTTON, true);
  input.Update();
  EXPECT_FALSE(input.IsMouseDown(0));
  // Releasing here makes the next press a new one that begins inside the window; otherwise the
  // button would still be held from the outside press.
  Press(platform::VK_LBUTTON, false);
  input.Update();

  source.overWindow = true;
  Press(platform::VK_LBUTTON, true);
  input.Update();
  EXPECT_TRUE(input.IsMouseDown(0));
  source.overWindow = false;
  input.Update();
  EXPECT_TRUE(input.IsMouseDown(0));
  EXPECT_TRUE(input.WasMouseDown(0));
  Press(platform::VK_LBUTTON, false);
  input.Update();
  EXPECT_FALSE(input.IsMouseDown(0));
}

TEST_F(InputTest, MouseDeltaIsMovementSinceThePreviousFrame) {
  // This frame only sets the starting point; the next one gives 13 - 10 = 3 and 15 - 20 = -5.
  source.cursor = {10, 20};
  input.Update();
  source.cursor = {13, 15};
  input.Update();
  EXPECT_EQ(input.GetMousePos(), (Point{13, 15}));
  EXPECT_EQ(input.GetMouseDelta(), (Point{3, -5}));
}

TEST_F(InputTest, AbsentPadsAndBadIndicesReadZero) {
  EXPECT_FALSE(input.IsPadConnected(0));
  EXPECT_EQ(input.GetPadThumb(0, 7), 0);
  EXPECT_EQ(input.GetPadTrigger(9, true), 0);
  EXPECT_EQ(input.GetJoystick(4), nullptr);
}
