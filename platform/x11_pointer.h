#pragma once
// The pointer position (root window coordinates) and the left button as the X server has them
// at this moment. False when there is no X display.

namespace platform {

bool QueryX11Pointer(int& x, int& y, bool& leftDown);

}  // namespace platform
