// Golden images: stills of the piece across its whole length (every scene, the mountain's cut,
// a fade, a greeting, a credit, the title) drawn by the real program's still mode at a small
// size and compared with the pictures kept in tests/golden/. A pixel differs when one of its
// channels is off by more than kChannelTolerance; a still fails when more than kDifferingShare
// of its pixels differ. A failure writes expected | actual | difference side by side into
// <build>/golden_failures/.
//
// Regenerate after a deliberate change of the pictures (see tests/golden/README.md):
//   tests/golden/regenerate.sh
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demo/still_mode.h"
#include "image/image.h"
#include "support/png_writer.h"
#include "support/program.h"

namespace fs = std::filesystem;
using test_support::Env;
using test_support::Program;
using test_support::ProgramOptions;
using test_support::WritePng;

namespace {

constexpr int kChannelTolerance = 24;     // of 255
constexpr double kDifferingShare = 0.01;  // of the picture's pixels
constexpr const char* kSize = "640x360";
constexpr const char* kFps = "60";

struct Still {
  int tick;
  std::string name;
};

fs::path GoldenDir() { return fs::path(Env("PLUME_SOURCE_DIR")) / "tests" / "golden"; }

std::vector<Still> ReadStillList() {
  std::vector<Still> stills;
  std::ifstream in(GoldenDir() / "stills.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Still s;
    if (words >> s.tick >> s.name) stills.push_back(s);
  }
  return stills;
}

fs::path StillFile(const fs::path& dir, int tick) { return dir / StillFileName(tick); }

struct Comparison {
  bool sameSize = false;
  int64_t differing = 0;  // pixels with a channel off by more than the tolerance
  int maxDelta = 0;
  double share = 0;
};

int Channel(uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

int Delta(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
  return d;
}

Comparison Compare(const Image& expected, const Image& actual) {
  Comparison c;
  c.sameSize = expected.width == actual.width && expected.height == actual.height &&
               !expected.IsEmpty();
  if (!c.sameSize) return c;
  for (size_t i = 0; i < expected.pixels.size(); ++i) {
    const int d = Delta(expected.pixels[i], actual.pixels[i]);
    c.maxDelta = std::max(c.maxDelta, d);
    if (d > kChannelTolerance) ++c.differing;
  }
  c.share = static_cast<double>(c.differing) / expected.pixels.size();
  return c;
}

bool Passes(const Comparison& c) { return c.sameSize && c.share <= kDifferingShare; }

// Expected, actual and their difference (four times brighter; pixels beyond the tolerance in
// red) side by side.
Image SideBySide(const Image& expected, const Image& actual) {
  const uint32_t w = std::max(expected.width, actual.width);
  const uint32_t h = std::max(expected.height, actual.height);
  Image out(w * 3, h);
  std::fill(out.pixels.begin(), out.pixels.end(), 0xFF000000u);
  auto at = [](const Image& im, uint32_t x, uint32_t y) {
    return x < im.width && y < im.height ? im.pixels[y * im.width + x] : 0xFF000000u;
  };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t e = at(expected, x, y), a = at(actual, x, y);
      out.pixels[y * out.width + x] = e;
      out.pixels[y * out.width + w + x] = a;
      const int d = Delta(e, a);
      const uint32_t g = static_cast<uint32_t>(std::min(255, d * 4));
      out.pixels[y * out.width + 2 * w + x] =
          d > kChannelTolerance ? 0xFFFF0000u : (0xFF000000u | g << 16 | g << 8 | g);
    }
  }
  return out;
}

TEST(GoldenCompare, ToleratesSmallNoiseAndCatchesAChangedRegion) {
  Image a(40, 30);
  for (size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = 0xFF000000u | (i * 2654435761u & 0xFFFFFF);
  Image noisy = a;
  for (uint32_t& p : noisy.pixels) p ^= 0x00030303u;  // every channel off by at most 3
  EXPECT_TRUE(Passes(Compare(a, noisy)));
  Image moved = a;
  for (uint32_t y = 10; y < 14; ++y)  // 4 x 8 pixels of 1200: 2.7 %
    for (uint32_t x = 10; x < 18; ++x) moved.pixels[y * 40 + x] ^= 0x00808080u;
  Comparison c = Compare(a, moved);
  EXPECT_FALSE(Passes(c));
  EXPECT_EQ(c.differing, 32);
  Image smaller(20, 30);
  EXPECT_FALSE(Passes(Compare(a, smaller)));
}

TEST(Golden, StillsAcrossThePieceMatchTheirGoldenImages) {
  const std::vector<Still> stills = ReadStillList();
  ASSERT_FALSE(stills.empty()) << "no stills listed in " << (GoldenDir() / "stills.txt");
  std::string ticks;
  for (const Still& s : stills) ticks += (ticks.empty() ? "" : ",") + std::to_string(s.tick);

  ProgramOptions options;
  options.args = {"--still", ticks, "--out", "stills", "--size", kSize, "--fps", kFps};
  Program program(options);
  const int code = program.Wait(600);
  std::string log;
  for (const std::string& line : program.Lines()) log += line + "\n";
  ASSERT_EQ(code, 0) << log;

  const bool regenerate = !Env("PLUME_GOLDEN_REGENERATE").empty();
  const fs::path failures = fs::path(Env("PLUME_RUN_DIR")).parent_path() / "golden_failures";
  for (const Still& s : stills) {
    SCOPED_TRACE(s.name + " (tick " + std::to_string(s.tick) + ")");
    const fs::path produced = StillFile(program.Dir() / "stills", s.tick);
    const fs::path golden = GoldenDir() / (s.name + ".png");
    Image actual(produced.wstring());
    ASSERT_FALSE(actual.IsEmpty()) << "no still written at " << produced << "\n" << log;
    if (regenerate) {
      EXPECT_TRUE(WritePng(golden.string(), actual)) << golden;
      continue;
    }
    Image expected(golden.wstring());
    ASSERT_FALSE(expected.IsEmpty()) << "no golden image " << golden
                                     << " (tests/golden/regenerate.sh makes them)";
    const Comparison c = Compare(expected, actual);
    if (!Passes(c)) {
      fs::create_directories(failures);
      const fs::path side = failures / (s.name + ".png");
      WritePng(side.string(), SideBySide(expected, actual));
      ADD_FAILURE() << s.name << ": " << c.differing << " pixels ("
                    << 100.0 * c.share << " %) differ by more than " << kChannelTolerance
                    << " (largest " << c.maxDelta << "); expected | actual | difference in "
                    << side;
    }
  }
}

}  // namespace
