#include "app/run_mode.h"

RunMode& ProcessRunMode() {
  static RunMode mode;
  return mode;
}
