#pragma once

class ICamera {
 public:
  virtual ~ICamera() = default;
  virtual bool Init() = 0;  // window thread, request code 1
};
