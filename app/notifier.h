#pragma once
// The request channel's implementation: process-wide counters changed atomically.
#include <atomic>
#include <cstdint>

#include "common/notifier.h"

class CNotifier : public INotifier {
 public:
  bool Init() override { return true; }
  void Post(int code) override;
  int Peek() override;
  void Done() override;
  bool IsDone() override;
};
