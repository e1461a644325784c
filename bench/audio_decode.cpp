// Decoding a 130 s stereo mp3 through the engine's reader (scan pass and feed decoding) against
// the decoder library's own straight decode of the same file. Run from the staged tree
// (<build>/run) so engine/dlls/ is found; needs sox and lame to make the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "audio/mp3_library.h"
#include "audio/wave.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string& SoundtrackLikeMp3() {
  static const std::string path = [] {
    static const test_support::TempDir dir("plume_bench_audio");
    const std::string wav = dir.FileString("long.wav"), mp3 = dir.FileString("long.mp3");
    std::system(("sox -n -r 44100 -c 2 " + wav +
                 " synth 130 sine 220-880 pinknoise remix 1v0.6,2v0.2 2v0.6,1v0.2 >/dev/null 2>&1")
                    .c_str());
    std::system(("lame --quiet -b 192 " + wav + " " + mp3).c_str());
    std::remove(wav.c_str());
    return mp3;
  }();
  return path;
}

void BM_EngineMp3Reader(benchmark::State& state) {
  const std::wstring path = platform::FromUtf8(SoundtrackLikeMp3());
  size_t frames = 0;
  for (auto _ : state) {
    Wave w(path);
    frames = w.samples.size();
    benchmark::DoNotOptimize(w.samples.data());
  }
  if (frames == 0) state.SkipWithError("the mp3 decoded to nothing (library or tools missing?)");
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The library decoding the file by itself: open, decode every frame, close. No scan, no feed,
// no copy into a wave.
void BM_LibraryOwnDecode(benchmark::State& state) {
  const std::string& path = SoundtrackLikeMp3();
  if (!Mp3Library::Load()) {
    state.SkipWithError("decoder library not found under engine/dlls/");
    return;
  }
  size_t bytesOut = 0;
  for (auto _ : state) {
    Mp3Library::Handle* h = Mp3Library::create(nullptr, nullptr);
    Mp3Library::open(h, path.c_str());
    bytesOut = 0;
    for (;;) {
      off_t n = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int r = Mp3Library::decodeFrame(h, &n, &audio, &bytes);
      bytesOut += bytes;
      if (r != Mp3Library::kOk && r != Mp3Library::kNewFormat) break;
    }
    Mp3Library::close(h);
    Mp3Library::destroy(h);
  }
  state.counters["frames"] = static_cast<double>(bytesOut / 4);
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(bytesOut / 4) / 44100.0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_EngineMp3Reader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_LibraryOwnDecode)->Unit(benchmark::kMillisecond)->MinTime(3.0);
