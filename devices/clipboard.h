#pragma once

namespace platform {
class Window;
}

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  virtual bool Init(platform::Window* window) = 0;
};
