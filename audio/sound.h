#pragma once

namespace platform {
class Window;
}

class ISound {
 public:
  virtual ~ISound() = default;
  virtual bool Init(platform::Window* window) = 0;
};
