// Fuzz target for mp3 sound files, decoded through the run-time loaded decoder library. It
// must run in a folder that holds engine/dlls/ (the staged run folder), or it stops at once:
// fuzzing without the library would exercise nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/mp3_library.h"
#include "audio/wave.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool loaded = Mp3Library::Load();
  if (!loaded) {
    std::fprintf(stderr, "mp3 fuzz target: the decoder library is not in engine/dlls/\n");
    std::abort();
  }
  static const std::string path = "/tmp/plume_fuzz_mp3_" + std::to_string(getpid()) + ".mp3";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  Wave w(platform::FromUtf8(path));
  if (w.samplingRate < Wave::kMinRate || w.samplingRate > Wave::kMaxRate) std::abort();
  // Every mp3 frame has a 4-byte header and yields at most 1152 samples per channel.
  if (w.samples.size() > size / 4 * 1152) std::abort();
  std::remove(path.c_str());
  return 0;
}
