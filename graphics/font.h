#pragma once

class IFont_ {
 public:
  virtual ~IFont_() = default;
  virtual bool Init() = 0;
};
