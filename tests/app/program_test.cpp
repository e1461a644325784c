// Starts the real program from the staged tree under the test's X display and drives its
// window from outside.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "app/services.h"
#include "platform/huge_pages.h"
#include "support/program.h"

using test_support::Env;
using test_support::Program;
using test_support::Xwin;

namespace {

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return std::string::npos;
}

const std::string kStart = "[info] アプリケーションを開始します。";
const std::string kThread = "[info] メインスレッドを起動しました。";
const std::string kThreadEnded = "[info] メインスレッドを終了しました。";
const std::string kWindowEnded = "[info] ウィンドウ表示を終了しました。";
const std::string kEnd = "[info] アプリケーションを終了します。";
// The engine's own behaviour is tested without the demo (an empty frame loop): the demo's
// loading, seconds long on a busy machine, would only delay what these tests wait for.
const std::pair<std::string, std::string> kEmptyFrames{kEmptyFramesVariable, "1"};

// Tests may run side by side under one X server: each looks for its program's window by a
// title of its own, except the one that checks the default title.
class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("DISPLAY").empty()) GTEST_SKIP() << "needs an X display";
  }
  void ExpectCleanShutdown(const Program& p) {
    auto lines = p.Lines();
    size_t start = IndexOf(lines, kStart), thread = IndexOf(lines, kThread),
           ended = IndexOf(lines, kThreadEnded), window = IndexOf(lines, kWindowEnded),
           end = IndexOf(lines, kEnd);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(start, 0u);
    EXPECT_LT(thread, ended);
    EXPECT_EQ(window, ended + 1);
    EXPECT_EQ(end, window + 1);
  }
};

}  // namespace

TEST_F(ProgramTest, DefaultWindowClosesThroughTheWindowManager) {
  Program p({});
  int status = 0;
  std::string geometry = Xwin("wait 'Plume Application' 30", &status);
  ASSERT_EQ(status, 0) << "no window titled Plume Application";
  int x, y, w, h;
  std::istringstream(geometry) >> x >> y >> w >> h;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  Xwin("close 'Plume Application'");
  // The demo ends at its next frame, which comes after its loading (slow on a busy machine).
  EXPECT_EQ(p.Wait(120), 0);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, EscapeEndsTheProgram) {
  Program p({"[Window]\nsTitle=Escape Test\nuWidth=320\nuHeight=200\n", {}, {kEmptyFrames}});
  int status = 0;
  std::string geometry = Xwin("wait 'Escape Test' 30", &status);
  ASSERT_EQ(status, 0);
  int x, y, w, h;
  std::istringstream(geometry) >> x >> y >> w >> h;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  Xwin("key 'Escape Test' Escape");
  EXPECT_EQ(p.Wait(30), 0);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, TerminationSignalEndsTheProgramLikeTheCloseBox) {
  Program p({"[Window]\nsTitle=Signal Test\n", {}, {kEmptyFrames}});
  int status = 0;
  Xwin("wait 'Signal Test' 30", &status);
  ASSERT_EQ(status, 0);
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(30), 0);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, OversizedWindowFailsStartUp) {
  Program p({"[Window]\nuWidth=4097\n"});
  EXPECT_EQ(p.Wait(30), 255);  // -1
  auto lines = p.Lines();
  size_t size = IndexOf(lines, "[error] ウィンドウサイズの値が大きすぎます。");
  size_t engine =
      IndexOf(lines, "[error] エンジンの初期化に失敗したため、アプリケーションを終了します。");
  ASSERT_NE(size, std::string::npos);
  EXPECT_EQ(engine, size + 1);
  EXPECT_EQ(IndexOf(lines, kThread), std::string::npos);
}

namespace {

// A 2 x 2 top-down 24-bit BMP.
std::string SmallBmp() {
  std::string b = "BM";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&](uint16_t v) { b += static_cast<char>(v); b += static_cast<char>(v >> 8); };
  u32(54 + 16); u32(0); u32(54);
  u32(40); u32(2); u32(static_cast<uint32_t>(-2)); u16(1); u16(24); u32(0); u32(16);
  u32(2835); u32(2835); u32(0); u32(0);
  for (int row = 0; row < 2; ++row) b += std::string("\x10\x20\x30\x40\x50\x60\0\0", 8);
  return b;
}

}  // namespace

TEST_F(ProgramTest, SplashFadesBeforeTheMainWindowShows) {
  Program p({"[Window]\nsTitle=Splash Test\n[Splash]\nbShowSplashWindow=1\n"
             "sSplashImageFile=data/splash.bmp\n",
             {{"data/splash.bmp", SmallBmp()}},
             {kEmptyFrames}});
  int status = 0;
  Xwin("wait 'Splash Test' 30", &status);
  ASSERT_EQ(status, 0);
  Xwin("close 'Splash Test'");
  EXPECT_EQ(p.Wait(30), 0);
  auto lines = p.Lines();
  size_t splash = IndexOf(lines, "[info] スプラッシュウィンドウを表示しました。");
  ASSERT_NE(splash, std::string::npos);
  EXPECT_LT(splash, IndexOf(lines, kThread));
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, MissingSplashImageShowsTheMainWindowDirectly) {
  Program p({"[Window]\nsTitle=No Splash Test\n[Splash]\nbShowSplashWindow=1\n"
             "sSplashImageFile=data/none.png\n",
             {},
             {kEmptyFrames}});
  int status = 0;
  Xwin("wait 'No Splash Test' 30", &status);
  ASSERT_EQ(status, 0);
  Xwin("close 'No Splash Test'");
  EXPECT_EQ(p.Wait(30), 0);
  EXPECT_EQ(IndexOf(p.Lines(), "[info] スプラッシュウィンドウを表示しました。"), std::string::npos);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, ResizingTheWindowResizesTheBackBufferOnce) {
  Program p({"[Window]\nsTitle=Resize Test\n", {}, {kEmptyFrames}});
  int status = 0;
  Xwin("wait 'Resize Test' 30", &status);
  ASSERT_EQ(status, 0);
  Xwin("resize 'Resize Test' 800 600");
  // The new size reaches the device at the next frame, through a reset.
  ASSERT_TRUE(p.WaitFor("[info] Device reset overhead: ", 30));
  std::string geometry = Xwin("wait 'Resize Test' 5");
  int x, y, w, h;
  std::istringstream(geometry) >> x >> y >> w >> h;
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  Xwin("close 'Resize Test'");
  EXPECT_EQ(p.Wait(30), 0);
  int resizes = 0, resets = 0;
  for (const auto& line : p.Lines()) {
    if (line.find("ResizeBuffer(): size(") != std::string::npos) {
      ++resizes;
      EXPECT_EQ(line, "[info] CGraphicsD3D9::ResizeBuffer(): size(800x600)");
    }
    if (line.rfind("[info] Device reset overhead: ", 0) == 0) ++resets;
  }
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(resets, 1);
  ExpectCleanShutdown(p);
}

TEST(HugePageHeap, TheTunableIsAddedOnceAndNeverOverridden) {
  const struct {
    const char* current;
    const char* expected;  // null: no restart
  } cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3:glibc.malloc.hugetlb=1", nullptr},  // the restarted program
      {"glibc.malloc.hugetlb=0", nullptr},                      // the user's own choice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current ? c.current : "(unset)");
    const std::optional<std::string> got = platform::TunablesWithHugePages(c.current);
    if (c.expected) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.expected);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

TEST_F(ProgramTest, TheProgramRunsOnceWithAHugePageHeap) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(thp, modes) || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "the kernel gives no transparent huge pages";
  Program p({"[Window]\nsTitle=Huge Page Test\n", {}, {kEmptyFrames, {"GLIBC_TUNABLES", ""}}});
  int status = 0;
  Xwin("wait 'Huge Page Test' 30", &status);
  ASSERT_EQ(status, 0);
  // The process that shows the window is the one started, restarted with the tunable set.
  std::ifstream in("/proc/" + std::to_string(p.Pid()) + "/environ", std::ios::binary);
  const std::string environ((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(environ.find(std::string("GLIBC_TUNABLES=glibc.malloc.hugetlb=1") + '\0'),
            std::string::npos);
  // It keeps its name, for the tools that list processes and signal them by it.
  std::ifstream comm("/proc/" + std::to_string(p.Pid()) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "far-lanterns");
  Xwin("close 'Huge Page Test'");
  EXPECT_EQ(p.Wait(30), 0);
  EXPECT_EQ(p.Count(kStart), 1u);  // one start logged: the first process logged nothing
  ExpectCleanShutdown(p);
}
