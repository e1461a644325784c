// Decode time of a 2048 x 2048 PNG and JPEG through the engine's readers against the
// libraries' own simplest decode of the same file, and DXT1/DXT5 block decoding speed.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/dds_reader.h"
#include "image/image.h"
#include "tests/support/png_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Four of the benchmarks decode the same generated picture from disk and the DXT one decodes
// random blocks in memory. The picture is made and written as PNG and JPEG when a file benchmark
// first asks for the paths, which happens before its timing loop. The engine benchmarks construct
// a new Image in each iteration, while the library ones decode into one buffer kept across
// iterations.
constexpr int kSide = 2048;

// A photo-like picture: smooth gradients with a little noise, so both codecs work as usual.
std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
  // The fixed seed gives the same noise on each run, so timings of different runs compare like
  // with like.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      // Over 0..2047 each gradient spans exactly 0..255: 2047 / 8 = 255 and (2047 + 2047) / 16 =
      // 255. Only the noise can leave the byte range, as in 255 + 6 = 261, which the clamp brings
      // back to 255.
      const int base[3] = {x / 8, y / 8, (x + y) / 16};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
    }
  return rgb;
}

struct Files {
  test_support::TempDir tmp{"plume_bench_images"};
  std::filesystem::path dir, png, jpeg;
  Files() {
    dir = tmp.Path();
    png = dir / "picture.png";
    jpeg = dir / "picture.jpg";
    const std::vector<uint8_t> rgb = MakePicture();
    test_support::PngDesc picture;
    picture.width = picture.height = kSide;
    for (int y = 0; y < kSide; ++y) {
      const uint8_t* row = &rgb[static_cast<size_t>(y) * kSide * 3];
      picture.rows.emplace_back(row, row + kSide * 3);
    }
    test_support::WritePng(png.string(), picture);
    tjhandle tj = tjInitCompress();
    // A null buffer with size 0 makes TurboJPEG allocate the output itself, so it has to be
    // released with tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, rgb.data(), kSide, 0, kSide, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a benchmark reads it.
    std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
  }
};

// The static is built on the first call only, so a run filtered to the DXT benchmarks writes no
// files.
const Files& GetFiles() {
  static Files files;
  return files;
}

void BM_PngEngineReader(benchmark::State& state) {
  const std::wstring path = GetFiles().png.wstring();
  for (auto _ : state) {
    Image image(path);
    if (image.width != kSide) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

// The library's simplified reader straight to BGRA: its least-effort way to the same pixels.
void BM_PngLibrarySimplest(benchmark::State& state) {
  const std::string path = GetFiles().png.string();
  std::vector<uint8_t> buffer(static_cast<size_t>(kSide) * kSide * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) state.SkipWithError("open failed");
    // Must come between the two calls: the begin step fills in the file's own format, and
    // replacing it makes the finish step convert to BGRA.
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_JpegEngineReader(benchmark::State& state) {
  const std::wstring path = GetFiles().jpeg.wstring();
  for (auto _ : state) {
    Image image(path);
    if (image.width != kSide) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.pixels.data());
  }
}

// Read the file, decompress once to BGRX with a fresh handle.
void BM_JpegLibrarySimplest(benchmark::State& state) {
  const std::string path = GetFiles().jpeg.string();
  std::vector<uint8_t> buffer(static_cast<size_t>(kSide) * kSide * 4);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    tjhandle tj = tjInitDecompress();
    if (tjDecompress2(tj, data.data(), data.size(), buffer.data(), kSide, 0, kSide, TJPF_BGRX, 0))
      state.SkipWithError("decode failed");
    tjDestroy(tj);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_DecodeDxt(benchmark::State& state, image_readers::DxtFormat format) {
  // A DXT block covers 4 x 4 pixels, so this is 512 x 512 = 262144 blocks.
  const size_t blocks = static_cast<size_t>(kSide / 4) * (kSide / 4);
  std::vector<uint8_t> data(blocks * image_readers::DxtBlockBytes(format));
  std::mt19937 rng(11);
  // Any bit pattern is a decodable block, so random bytes serve as input.
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  Image image(kSide, kSide);
  for (auto _ : state) {
    image_readers::DecodeDxt(data.data(), data.size(), format, image);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  // Each iteration decodes about 4.19 million pixels; the flag multiplies that by the iteration
  // count and divides by the elapsed time, so 2 ms an iteration shows as roughly 2097.
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PngEngineReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibrarySimplest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEngineReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibrarySimplest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeDxt, Dxt1, image_readers::DxtFormat::Dxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeDxt, Dxt5, image_readers::DxtFormat::Dxt5)->Unit(benchmark::kMillisecond);

}  // namespace
