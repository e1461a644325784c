// The configuration reader on arbitrary file contents: it must never crash or throw.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/plume_fuzz_config_" + std::to_string(getpid()) + ".ini";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  ReadConfig(path);
  return 0;
}
