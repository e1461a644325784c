// The generator is deterministic: a fresh run, with its own empty cache (so the soundtrack
// is synthesised and encoded again), reproduces every staged file byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "asset_files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<char> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AssetGenerator, AFreshRunReproducesTheStagedFilesExactly) {
  const char* run = std::getenv("PLUME_RUN_DIR");
  ASSERT_NE(run, nullptr) << "run from ctest, or set PLUME_RUN_DIR to the staged tree";
  const fs::path generator = fs::path(run) / ".." / "tools" / "assetgen" / "assetgen";
  ASSERT_TRUE(fs::exists(generator)) << generator;
  const fs::path staged = fs::path(run) / "data";
  const test_support::TempDir dir("plume_assetgen");
  const fs::path fresh = dir.Path();
  ASSERT_FALSE(fresh.empty());
  const std::string command = "'" + generator.string() + "' --out '" + (fresh / "data").string() + "' --cache '" +
                              (fresh / "cache").string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fresh / "data")) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), fresh / "data");
    SCOPED_TRACE(rel.string());
    ASSERT_TRUE(fs::exists(staged / rel));
    EXPECT_TRUE(Bytes(entry.path()) == Bytes(staged / rel));
    ++compared;
  }
  // Every file of the asset table: 25 images, 5 meshes (the two cloud puffs, their coarse
  // copies and the city ground) and the soundtrack.
  EXPECT_EQ(compared, 31u);
  fs::remove_all(fresh);
}

}  // namespace
