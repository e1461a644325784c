// The demo as a program: stills written on the virtual clock, a window closed while loading,
// and a bad option.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "image/png_memory.h"
#include "platform/instance_lock.h"
#include "support/program.h"

using test_support::Env;
using test_support::Program;
using test_support::ProgramOptions;
using test_support::Xwin;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return std::string::npos;
}

// Lines that start with `prefix` and contain `text`.
size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix,
                  const std::string& text) {
  size_t n = 0;
  for (const std::string& l : lines)
    n += l.compare(0, prefix.size(), prefix) == 0 && l.find(text) != std::string::npos;
  return n;
}

// Writes two stills of a small window and checks they are opaque pictures of that size,
// different from each other (the first frame and one about a bar later).
void ExpectStills(const std::vector<std::pair<std::string, std::string>>& env) {
  ProgramOptions options;
  // A title of its own: tests that close "Plume Application" windows on the same display must
  // not find this one.
  options.config = "[Window]\nsTitle=Stills Test\n";
  options.env = env;
  options.args = {"--still", "0,900", "--out", "stills", "--size", "160x96"};
  Program p(options);
  ASSERT_EQ(p.Wait(120), 0);
  std::string first = ReadFile(p.Dir() / "stills" / "tick-00000.png");
  std::string second = ReadFile(p.Dir() / "stills" / "tick-00900.png");
  Image a, b;
  ASSERT_TRUE(DecodePngBytes(first, a));
  ASSERT_TRUE(DecodePngBytes(second, b));
  EXPECT_EQ(a.width, 160u);
  EXPECT_EQ(a.height, 96u);
  EXPECT_EQ(b.width, 160u);
  EXPECT_EQ(b.height, 96u);
  for (uint32_t pixel : a.pixels) ASSERT_EQ(pixel >> 24, 0xFFu) << "stills are opaque";
  // The first frame and one about a bar later show different moments of the opening.
  EXPECT_NE(a.pixels, b.pixels);
  EXPECT_EQ(p.Count("[info] アプリケーションを終了します。"), 1u);
}

TEST(DemoProgram, StillsUnderX) {
  if (Env("DISPLAY").empty()) GTEST_SKIP() << "needs an X display";
  ExpectStills({});
}

TEST(DemoProgram, StillsWithoutAnyDisplay) {
  ExpectStills({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
}

TEST(DemoProgram, ClosingWhileLoadingEndsCleanly) {
  if (Env("DISPLAY").empty()) GTEST_SKIP() << "needs an X display";
  ProgramOptions options;
  options.config = "[Window]\nsTitle=Loading Close Test\n";
  Program p(options);
  int status = 0;
  Xwin("wait 'Loading Close Test' 30", &status);
  ASSERT_EQ(status, 0);
  Xwin("close 'Loading Close Test'");
  ASSERT_EQ(p.Wait(60), 0);
  auto lines = p.Lines();
  size_t ended = IndexOf(lines, "[info] メインスレッドを終了しました。");
  size_t window = IndexOf(lines, "[info] ウィンドウ表示を終了しました。");
  size_t end = IndexOf(lines, "[info] アプリケーションを終了します。");
  ASSERT_NE(ended, std::string::npos);
  EXPECT_EQ(window, ended + 1);
  EXPECT_EQ(end, window + 1);
  // Everything the demo made before it stopped was released before its thread ended.
  EXPECT_EQ(CountLines(lines, "[info] テクスチャ (id: ", "を作成しました"),
            CountLines(lines, "[info] テクスチャ (id: ", "を破棄しました"));
  EXPECT_EQ(CountLines(lines, "[info] バーテックス", "を作成しました"),
            CountLines(lines, "[info] バーテックス (id: ", "を破棄しました"));
}

// An asset file that is missing, empty or not what its name says: the run still plays (here
// one still of the opening), ends normally, and the log names the file.
TEST(DemoProgram, AnUnreadableAssetIsNamedAndTheRunGoesOn) {
  struct Case {
    std::string file;
    const char* fault;
  };
  const Case cases[] = {
      {"data/Sea/sky.png", "garbage"},
      {"data/City/ground.csv", "empty"},
      {"data/KestrelDrift.mp3", "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.fault);
    ProgramOptions options;
    options.config = "[Window]\nsTitle=Asset Fault Test\n";
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    options.args = {"--still", "0", "--out", "stills", "--size", "160x96"};
    const std::string fault = c.fault;
    if (fault == "missing") options.removed = {c.file};
    else options.files = {{c.file, fault == "empty" ? "" : std::string(3000, '\x5a')}};
    Program p(options);
    ASSERT_EQ(p.Wait(120), 0);
    EXPECT_TRUE(std::filesystem::exists(p.Dir() / "stills" / "tick-00000.png"));
    EXPECT_EQ(p.Count("[warning] ファイル \"" + c.file + "\" を読み込めませんでした。"), 1u);
    EXPECT_EQ(p.Count("[warning] ファイル "), 1u) << "only the damaged file is named";
  }
}

// A still or capture run stopped during loading (SIGTERM, as a closed window) has written
// nothing it was asked for: it fails with one line naming what is missing, unlike playback.
TEST(DemoProgram, AFileRunStoppedWhileLoadingFailsAndSaysWhat) {
  struct Case {
    std::vector<std::string> args;
    std::string missing;  // named on the error line
    std::string file;     // must not be left behind
  };
  const Case cases[] = {
      {{"--still", "900,3000", "--out", "stills", "--size", "160x96"},
       "tick-00900.png, tick-03000.png", "stills/tick-00900.png"},
      {{"--capture", "piece.mp4", "--size", "160x96"}, "piece.mp4", "piece.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramOptions options;
    options.env = {{"DISPLAY", ""}};
    options.args = c.args;
    Program p(options);
    int code = 0;
    // The first font made after the loading screen: loading has begun.
    ASSERT_FALSE(p.WaitForLineOrExit("[info] フォント \"M+ 1p light(サイズ 32)\"", 60, &code))
        << "ended with " << code;
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(60), 1);
    auto lines = p.Lines();
    EXPECT_EQ(CountLines(lines, "far-lanterns: ", "during loading"), 1u);
    EXPECT_EQ(CountLines(lines, "far-lanterns: ", c.missing), 1u);
    EXPECT_FALSE(std::filesystem::exists(p.Dir() / c.file));
    EXPECT_EQ(p.Count("[info] アプリケーションを終了します。"), 1u);
  }
}

// Another instance holding the lock of the default title stops every kind of run at start-up;
// the engine's log line stays, and one line on stderr says why.
TEST(DemoProgram, AnotherInstanceRunningIsNamedAsTheReason) {
  test_support::TempDir runtime("plume_lock");
  const std::string runtimeDir = runtime.Path().string();
  struct Case {
    std::vector<std::string> args;
    bool needsDisplay;
  };
  const Case cases[] = {
      {{"--still", "900", "--out", "stills", "--size", "160x96"}, false},
      {{"--capture", "piece.mp4", "--size", "160x96"}, false},
      {{}, true},
  };
  // This test holds the lock, as a far-lanterns running with the default title would.
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldRuntime ? oldRuntime : "";
  setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  platform::InstanceLock lock;
  const bool held = lock.Acquire(L"Plume Application");
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(held);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "playback" : c.args[0]);
    if (c.needsDisplay && Env("DISPLAY").empty()) continue;
    ProgramOptions options;
    options.env = {{"XDG_RUNTIME_DIR", runtimeDir}};
    if (!c.needsDisplay) options.env.push_back({"DISPLAY", ""});
    options.args = c.args;
    Program p(options);
    EXPECT_EQ(p.Wait(60), 255);
    auto lines = p.Lines();
    EXPECT_EQ(CountLines(lines, "[error] ", "エンジンの初期化に失敗"), 1u);
    EXPECT_EQ(CountLines(lines, "far-lanterns: cannot start: ", "\"Plume Application\" is running"),
              1u);
    EXPECT_FALSE(std::filesystem::exists(p.Dir() / "piece.mp4"));
  }
}

// A generated mesh the mesh service refuses ends the demo during loading with -901 (the exit
// status 123 is its low byte), the log saying which upload failed, everything released.
TEST(DemoProgram, ARefusedMeshEndsTheDemoWithMinus901) {
  // The first generated mesh (the star field) and the last (the city's lights).
  for (const char* upload : {"1", "9"}) {
    SCOPED_TRACE(upload);
    ProgramOptions options;
    options.env = {{"DISPLAY", ""}, {"PLUME_REFUSE_MESH_WRITE", upload}};
    options.args = {"--still", "900", "--out", "stills", "--size", "160x96"};
    Program p(options);
    EXPECT_EQ(p.Wait(120), -901 & 0xFF);
    auto lines = p.Lines();
    EXPECT_EQ(CountLines(lines, "[error] 生成した頂点", "(-901)"), 1u);
    EXPECT_EQ(IndexOf(lines, "[error] エンジンの初期化に失敗したため、アプリケーションを終了します。"),
              std::string::npos);
    EXPECT_EQ(CountLines(lines, "[info] バーテックス", "を作成しました"),
              CountLines(lines, "[info] バーテックス (id: ", "を破棄しました"));
    EXPECT_EQ(CountLines(lines, "[info] テクスチャ (id: ", "を作成しました"),
              CountLines(lines, "[info] テクスチャ (id: ", "を破棄しました"));
    EXPECT_EQ(p.Count("[info] アプリケーションを終了します。"), 1u);
  }
}

TEST(DemoProgram, BadOptionExitsWithUsage) {
  ProgramOptions options;
  options.args = {"--no-such-option"};
  Program p(options);
  EXPECT_EQ(p.Wait(30), 2);
  auto lines = p.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("--no-such-option"), std::string::npos);
  bool usage = false;
  for (const std::string& l : lines) usage = usage || l.find("usage") != std::string::npos ||
                                             l.find("Usage") != std::string::npos;
  EXPECT_TRUE(usage);
  EXPECT_EQ(p.Count("[info] "), 0u) << "the engine never started";
}

}  // namespace
