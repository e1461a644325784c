// The demo's asset generator. Makes every file under data/ from code, deterministically,
// and writes only the files whose bytes changed, so a rebuild touches nothing needlessly.
//
//   assetgen --out <run>/data [--cache <dir>] [--contact-sheet <file.png>] [--threads N]
//            [--no-sound]   (pictures and meshes only, for quick looks while drawing)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "assets.h"

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

// Comparing sizes first spares reading a file that must differ. If the size cannot be read,
// file_size returns the largest value, which does not match, and the file counts as changed.
bool SameContent(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (!fs::exists(p, ec) || fs::file_size(p, ec) != bytes.size()) return false;
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return old == bytes;
}

// Returns true only when the file was replaced, which is what main counts.
bool WriteIfChanged(const fs::path& p, const std::vector<uint8_t>& bytes) {
  if (SameContent(p, bytes)) return false;
  fs::create_directories(p.parent_path());
  // Write beside the target and rename, so a reader never sees half a file.
  fs::path tmp = p;
  tmp += ".tmp";
  {
    // The inner block destroys the stream, and so closes the file, before the rename; Windows can
    // refuse to rename a file that is still open.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
  return true;
}

// All pictures as thumbnails on one sheet, over a checkerboard so alpha shows.
Canvas ContactSheet(const std::vector<OutputFile>& files) {
  const int cell = 256, pad = 8, columns = 6;
  // These point into files, which must outlive the list.
  std::vector<const OutputFile*> images;
  for (const OutputFile& f : files)
    if (f.preview) images.push_back(&f);
  // Rounds up: 13 pictures in 6 columns give (13 + 5) / 6 = 3 rows. With no pictures the sheet is
  // just a strip of padding.
  int rows = int((images.size() + columns - 1) / columns);
  Canvas sheet(columns * (cell + pad) + pad, rows * (cell + pad) + pad, Rgb(0x202226));
  for (size_t i = 0; i < images.size(); ++i) {
    const Rgba8& img = *images[i]->preview;
    int cx = pad + int(i % columns) * (cell + pad), cy = pad + int(i / columns) * (cell + pad);
    // The tighter side decides, so the aspect ratio holds: 512 x 2048 gets 0.125 and becomes 64 x
    // 256. Small pictures are enlarged, 64 x 64 to the full cell.
    double scale = std::min(double(cell) / img.width, double(cell) / img.height);
    int w = std::max(1, int(img.width * scale)), h = std::max(1, int(img.height * scale));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Average the source pixels under this thumbnail pixel.
        int sx0 = int(x / scale), sx1 = std::max(sx0 + 1, int((x + 1) / scale));
        // When enlarging, both ends can fall on the same source pixel: at scale 4, y = 5 gives 1
        // and 1. The max makes the range at least one pixel, so n is not zero in the division
        // below.
        int sy0 = int(y / scale), sy1 = std::max(sy0 + 1, int((y + 1) / scale));
        sx1 = std::min(sx1, img.width);
        sy1 = std::min(sy1, img.height);
        double r = 0, g = 0, b = 0, a = 0;
        int n = 0;
        for (int yy = sy0; yy < sy1; ++yy)
          for (int xx = sx0; xx < sx1; ++xx) {
            const uint8_t* p = &img.bytes[(size_t(yy) * img.width + xx) * 4];
            // Weighting by alpha keeps the hidden colour of transparent texels out of the average.
            double pa = p[3] / 255.0;
            r += p[0] / 255.0 * pa; g += p[1] / 255.0 * pa; b += p[2] / 255.0 * pa; a += pa;
            ++n;
          }
        float check = ((x / 8 + y / 8) & 1) ? 0.35f : 0.45f;
        float fa = float(a / n);
        // The averages are already multiplied by alpha, so only the checkerboard needs the factor
        // 1 - fa.
        Color c = {float(r / n) + check * (1 - fa), float(g / n) + check * (1 - fa), float(b / n) + check * (1 - fa), 1};
        sheet.At(cx + x, cy + y) = c;
      }
  }
  return sheet;
}

}  // namespace

// Parses the options, runs the jobs on a pool of threads, then writes the results from this thread
// alone. No returned file is written until every job has succeeded. Exit code 2 means a bad
// command line, 1 a failed job or write.
int main(int argc, char** argv) {
  Options opt;
  std::string sheetPath;
  // hardware_concurrency may return 0 when the count is unknown, and without a worker no job would
  // run.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  bool sound = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference, so taking the value also moves the loop past it.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "assetgen: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--out") opt.outDir = value();
    else if (a == "--cache") opt.cacheDir = value();
    else if (a == "--contact-sheet") sheetPath = value();
    else if (a == "--no-sound") sound = false;
    else if (a == "--threads") threads = unsigned(std::max(1, std::atoi(value().c_str())));
    else {
      std::fprintf(stderr, "usage: assetgen --out <data dir> [--cache <dir>] [--contact-sheet <png>] [--threads N] [--no-sound]\n");
      return 2;
    }
  }
  if (opt.outDir.empty()) {
    std::fprintf(stderr, "assetgen: --out is required\n");
    return 2;
  }
  // Resolved as text, without touching the disk: run/data gives run/.assetgen-cache, beside the
  // output rather than in it.
  if (opt.cacheDir.empty()) opt.cacheDir = (fs::path(opt.outDir) / ".." / ".assetgen-cache").lexically_normal().string();
  fs::create_directories(opt.outDir);
  fs::create_directories(opt.cacheDir);

  auto start = std::chrono::steady_clock::now();
  // The soundtrack is by far the longest job, so it goes first.
  std::vector<Job> jobs;
  if (sound) jobs = MusicJobs();
  for (auto list : {TerrainJobs(), CityJobs(), FieldJobs(), SkyJobs(), SeaJobs(), MeshJobs()})
    jobs.insert(jobs.end(), list.begin(), list.end());

  // Sized before the threads start, so each worker fills its own slots without a lock and the
  // files keep job order whichever job ends first.
  std::vector<std::vector<OutputFile>> results(jobs.size());
  std::atomic<size_t> next{0};
  std::mutex errorLock;
  std::string firstError;
  auto worker = [&] {
    // The atomic increment hands each index to one worker; a worker stops once its index is past
    // the end.
    for (size_t i; (i = next++) < jobs.size();) {
      // An exception leaving a thread would terminate the program, so it is kept as text here. The
      // remaining jobs still run, and only the first message is reported.
      try {
        results[i] = jobs[i](opt);
      } catch (const std::exception& e) {
        std::lock_guard<std::mutex> lock(errorLock);
        if (firstError.empty()) firstError = e.what();
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  // No lock is needed here, because the joins above have ended every worker.
  if (!firstError.empty()) {
    std::fprintf(stderr, "assetgen: %s\n", firstError.c_str());
    return 1;
  }

  std::vector<OutputFile> all;
  for (auto& r : results)
    for (auto& f : r) all.push_back(std::move(f));
  int written = 0;
  try {
    // Files are replaced one at a time, so a failure midway leaves the earlier ones already
    // updated.
    for (const OutputFile& f : all)
      if (WriteIfChanged(fs::path(opt.outDir) / f.path, f.bytes)) ++written;
    if (!sheetPath.empty()) {
      Canvas sheet = ContactSheet(all);
      // This path is used as given, not placed under outDir, and the sheet is not counted in
      // written.
      WriteIfChanged(sheetPath, EncodePng(ToRgba8(sheet)));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "assetgen: %s\n", e.what());
    return 1;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("assetgen: %zu files, %d written, %.1f s\n", all.size(), written, secs);
  return 0;
}
