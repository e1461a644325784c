#pragma once

class IRecorder {
 public:
  virtual ~IRecorder() = default;
  virtual bool Init() = 0;
};
