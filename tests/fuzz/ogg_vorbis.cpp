// Fuzz target for Ogg Vorbis sound files: whatever the bytes, the decoder must give a wave
// within its invariants, without crashing or reading outside what the stream delivered.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/wave.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/plume_fuzz_ogg_" + std::to_string(getpid()) + ".ogg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  Wave w(platform::FromUtf8(path));
  if (w.samplingRate < Wave::kMinRate || w.samplingRate > Wave::kMaxRate) std::abort();
  std::remove(path.c_str());
  return 0;
}
