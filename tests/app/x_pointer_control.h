#pragma once
// The X display's pointer, driven from a test (see x_pointer_control.cpp).
namespace x_pointer {
bool Open();
void Close();  // also lets go of the left button
void Move(int x, int y);  // screen coordinates
void LeftButton(bool down);
}  // namespace x_pointer
