// How long the program takes from its start to its first frame, against what the libraries
// alone need to decode the same files the loading reads (every picture under data/ with the
// PNG library's simplest reader, the soundtrack with the mp3 decoder's own loop, the CSV meshes
// read whole). The difference is the engine's start-up, the generated meshes, the uploads and
// the loading screen.
//
// Run from the staged tree (<build>/run): the program, data/ and engine/ are taken from the
// working directory. The program runs without a display as a still of tick 0 (the first frame
// of the loop); the time stops when that still appears on disk.
#include <benchmark/benchmark.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_library.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One run of the program in a working directory of its own; the seconds until the first
// frame's still exists, or a negative value when it never came. `cpuSeconds` gets the CPU time
// the whole run used (all its threads, to its exit right after that frame): on a busy machine
// the wall time says more about the other processes than about this one.
double RunToFirstFrame(const fs::path& run, double* cpuSeconds) {
  test_support::TempDir dir("plume_bench_start");
  fs::create_directory_symlink(run / "data", dir.Path() / "data");
  fs::create_directory_symlink(run / "engine", dir.Path() / "engine");
  fs::create_directory(dir.Path() / "runtime");
  const fs::path still = dir.Path() / "out" / "tick-00000.png";
  const std::string exe = (run / "far-lanterns").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    setenv("XDG_RUNTIME_DIR", (dir.Path() / "runtime").c_str(), 1);
    unsetenv("DISPLAY");
    setenv("ALSOFT_DRIVERS", "null", 1);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    execl(exe.c_str(), exe.c_str(), "--still", "0", "--out", "out", "--size", "640x360",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  double seconds = -1;
  for (;;) {
    if (fs::exists(still)) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  *cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return seconds;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  const fs::path run = fs::current_path();
  if (!fs::exists(run / "far-lanterns")) {
    state.SkipWithError("run from the staged tree (<build>/run)");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    double runCpu = 0;
    const double seconds = RunToFirstFrame(run, &runCpu);
    cpu += runCpu;
    if (seconds < 0) {
      state.SkipWithError("the program ended before its first frame");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["program_cpu_ms"] =
      benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

// Every file the loading decodes, as the libraries alone decode it.
void BM_LibrariesDecodeTheSameFiles(benchmark::State& state) {
  std::vector<std::string> pictures, tables;
  std::string soundtrack;
  for (const auto& entry : fs::recursive_directory_iterator("data")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".png") pictures.push_back(entry.path().string());
    if (ext == ".csv") tables.push_back(entry.path().string());
    if (ext == ".mp3") soundtrack = entry.path().string();
  }
  if (pictures.empty() || soundtrack.empty() || !Mp3Library::Load()) {
    state.SkipWithError("run from the staged tree (<build>/run): data/ and engine/dlls/");
    return;
  }
  std::vector<uint8_t> pixels;
  size_t soundBytes = 0;
  for (auto _ : state) {
    for (const std::string& path : pictures) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_file(&image, path.c_str())) {
        state.SkipWithError(("cannot open " + path).c_str());
        return;
      }
      image.format = PNG_FORMAT_BGRA;
      pixels.resize(PNG_IMAGE_SIZE(image));
      if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        state.SkipWithError(("cannot decode " + path).c_str());
        return;
      }
      benchmark::DoNotOptimize(pixels.data());
    }
    for (const std::string& path : tables) {
      std::ifstream in(path, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      benchmark::DoNotOptimize(text.data());
    }
    Mp3Library::Handle* h = Mp3Library::create(nullptr, nullptr);
    Mp3Library::open(h, soundtrack.c_str());
    soundBytes = 0;
    for (;;) {
      off_t n = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int r = Mp3Library::decodeFrame(h, &n, &audio, &bytes);
      soundBytes += bytes;
      if (r != Mp3Library::kOk && r != Mp3Library::kNewFormat) break;
    }
    Mp3Library::close(h);
    Mp3Library::destroy(h);
  }
  state.counters["pictures"] = static_cast<double>(pictures.size());
  state.counters["sound_s"] = static_cast<double>(soundBytes / 4) / 44100.0;
}

}  // namespace

BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibrariesDecodeTheSameFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
