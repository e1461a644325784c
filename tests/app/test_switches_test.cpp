// The switches for tests and fault-chasing that the environment sets, read in one place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/services.h"

namespace {

// Sets a variable for the life of the object (unset when `value` is null) and restores the
// previous state.
class ScopedVariable {
 public:
  // The old value is copied into m_old before setenv or unsetenv runs, since either may invalidate
  // the pointer that getenv returned.
  ScopedVariable(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedVariable() {
    if (m_had) setenv(m_name, m_old.c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object.
  const char* m_name;
  std::string m_old;
  // Tells a variable that was set to an empty string from one that was not set, so the destructor
  // puts back the right one of the two.
  bool m_had = false;
};

}  // namespace

TEST(TestSwitches, AreReadFromTheEnvironment) {
  struct Case {
    const char* fallback;  // null: unset
    const char* lose;
    const char* empty;
    bool wantFallback;
    long wantLose;
    bool wantEmpty;
  };
  // Of these values only "1" turns the two flags on; "0", "yes" and the empty string leave them
  // off. The middle one is read as a signed number, so "-3" gives -3, and text without digits,
  // such as "x", gives 0.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false, 0, false}, {"1", "20", "1", true, 20, true},
      {"0", "0", "0", false, 0, false},             {"yes", "-3", "yes", false, -3, false},
      {"", "x", "", false, 0, false},
  };
  for (const Case& c : cases) {
    // The three guards live for one pass of the loop, so each case starts from the environment as
    // it was before the test.
    ScopedVariable fallback(kSoundForceFallbackVariable, c.fallback);
    ScopedVariable lose(kGpuLoseAtPresentVariable, c.lose);
    ScopedVariable empty(kEmptyFramesVariable, c.empty);
    TestSwitches switches = ReadTestSwitches();
    EXPECT_EQ(switches.soundForceFallback, c.wantFallback) << (c.fallback ? c.fallback : "unset");
    EXPECT_EQ(switches.gpuLoseAtPresent, c.wantLose) << (c.lose ? c.lose : "unset");
    EXPECT_EQ(switches.emptyFrames, c.wantEmpty) << (c.empty ? c.empty : "unset");
  }
}

TEST(TestSwitches, AntialiasingNamesOneMethodOrNone) {
  struct Case {
    const char* value;  // null: unset
    std::optional<gpu::OwnAntialiasing> want;
  };
  // Unset, empty and unknown names give nullopt, which is distinct from "none", an explicit choice
  // of no antialiasing.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"none", gpu::OwnAntialiasing::None},
      {"multisample4", gpu::OwnAntialiasing::Multisample4},
      {"supersample2x2", gpu::OwnAntialiasing::Supersample2x2},
      {"supersample1.5", gpu::OwnAntialiasing::Supersample3x3Per2x2},
      {"msaa", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedVariable aa(kAntialiasingVariable, c.value);
    EXPECT_EQ(ReadTestSwitches().antialiasing, c.want) << (c.value ? c.value : "unset");
  }
}

TEST(TestSwitches, RefusedMeshWriteIsANumber) {
  // Text that is not a number reads as 0, the same as unset.
  const std::pair<const char*, long> cases[] = {{nullptr, 0}, {"1", 1}, {"9", 9}, {"x", 0}};
  for (const auto& [value, want] : cases) {
    ScopedVariable refuse(kRefuseMeshWriteVariable, value);
    EXPECT_EQ(ReadTestSwitches().refuseMeshWrite, want) << (value ? value : "unset");
  }
}
