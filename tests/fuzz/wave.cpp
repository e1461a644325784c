// Fuzz target for the sound file reader: arbitrary bytes as a file must decode to a wave within
// its invariants, without crashing or allocating more than the file can fill.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/wave.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/plume_fuzz_wave_" + std::to_string(getpid()) + ".wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  Wave w(platform::FromUtf8(path));
  if (w.samplingRate < Wave::kMinRate || w.samplingRate > Wave::kMaxRate) std::abort();
  // A WAVE file of S bytes holds at most S frames (8-bit mono); nothing beyond may be made up.
  if (size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F' &&
      w.samples.size() > size) {
    std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
