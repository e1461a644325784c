#pragma once
// Temporary directories for tests. Several test programs (and several checkouts) run at once
// on one machine, so a fixed name under /tmp is shared by accident: every directory here is
// made fresh with a unique name and removed with its contents when its owner goes.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "plume") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the directory could not be made.
  const std::filesystem::path& Path() const { return m_path; }
  std::filesystem::path File(const std::string& name) const { return m_path / name; }
  std::string FileString(const std::string& name) const { return File(name).string(); }

 private:
  std::filesystem::path m_path;
};

// One directory for the whole test program, for helpers that write files without an owner
// of their own; removed when the program ends.
inline const TempDir& ProcessTempDir() {
  static const TempDir dir("plume_test");
  return dir;
}

}  // namespace test_support
