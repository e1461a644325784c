// Starts the real program from the staged tree under the test's X display and drives its
// window from outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string RunTool(const std::string& args, int* status = nullptr) {
  std::string cmd = Env("PLUME_TEST_TOOLS") + "/xwin " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int st = p ? pclose(p) : -1;
  if (status) *status = st;
  return out;
}

class Program {
 public:
  // A working directory like the staged tree, with its own data/config.ini when given.
  explicit Program(const std::string& config,
                   const std::vector<std::pair<std::string, std::string>>& files = {}) {
    m_dir = fs::temp_directory_path() / ("plume_program_" + std::to_string(getpid()) + "_" +
                                         std::to_string(s_count++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "data");
    fs::create_directories(m_dir / "runtime");
    fs::path run = Env("PLUME_RUN_DIR");
    fs::create_directory_symlink(run / "engine", m_dir / "engine");
    for (const auto& e : fs::directory_iterator(run / "data"))
      if (e.path().filename() != "config.ini")
        fs::create_symlink(e.path(), m_dir / "data" / e.path().filename());
    if (!config.empty()) std::ofstream(m_dir / "data" / "config.ini") << config;
    for (const auto& [name, bytes] : files) std::ofstream(m_dir / name, std::ios::binary) << bytes;
    std::string exe = (run / "far-lanterns").string(), log = (m_dir / "log.txt").string();
    std::string runtime = (m_dir / "runtime").string();
    m_pid = fork();
    if (m_pid == 0) {
      if (chdir(m_dir.c_str()) != 0) _exit(127);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      if (!freopen(log.c_str(), "w", stderr)) _exit(127);
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    fs::remove_all(m_dir);
  }
  // The exit code, or -1000 when the program did not end in time (it is then killed).
  int Wait(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1000;
  }
  std::vector<std::string> Lines() {
    std::ifstream in(m_dir / "log.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  static inline int s_count = 0;
  fs::path m_dir;
  pid_t m_pid = -1;
  bool m_exited = false;
};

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

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Env("DISPLAY").empty()) GTEST_SKIP() << "needs an X display";
  }
  void ExpectCleanShutdown(Program& p) {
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
  Program p("");
  int status = 0;
  std::string geometry = RunTool("wait 'Plume Application' 30", &status);
  ASSERT_EQ(status, 0) << "no window titled Plume Application";
  int x, y, w, h;
  std::istringstream(geometry) >> x >> y >> w >> h;
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  RunTool("close 'Plume Application'");
  EXPECT_EQ(p.Wait(30), 0);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, EscapeEndsTheProgram) {
  Program p("[Window]\nsTitle=Escape Test\nuWidth=320\nuHeight=200\n");
  int status = 0;
  std::string geometry = RunTool("wait 'Escape Test' 30", &status);
  ASSERT_EQ(status, 0);
  int x, y, w, h;
  std::istringstream(geometry) >> x >> y >> w >> h;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  RunTool("key 'Escape Test' Escape");
  EXPECT_EQ(p.Wait(30), 0);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, OversizedWindowFailsStartUp) {
  Program p("[Window]\nuWidth=4097\n");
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
  Program p("[Splash]\nbShowSplashWindow=1\nsSplashImageFile=data/splash.bmp\n",
            {{"data/splash.bmp", SmallBmp()}});
  int status = 0;
  RunTool("wait 'Plume Application' 30", &status);
  ASSERT_EQ(status, 0);
  RunTool("close 'Plume Application'");
  EXPECT_EQ(p.Wait(30), 0);
  auto lines = p.Lines();
  size_t splash = IndexOf(lines, "[info] スプラッシュウィンドウを表示しました。");
  ASSERT_NE(splash, std::string::npos);
  EXPECT_LT(splash, IndexOf(lines, kThread));
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, MissingSplashImageShowsTheMainWindowDirectly) {
  Program p("[Splash]\nbShowSplashWindow=1\nsSplashImageFile=data/none.png\n");
  int status = 0;
  RunTool("wait 'Plume Application' 30", &status);
  ASSERT_EQ(status, 0);
  RunTool("close 'Plume Application'");
  EXPECT_EQ(p.Wait(30), 0);
  EXPECT_EQ(IndexOf(p.Lines(), "[info] スプラッシュウィンドウを表示しました。"), std::string::npos);
  ExpectCleanShutdown(p);
}

TEST_F(ProgramTest, ResizingTheWindowResizesTheBackBufferOnce) {
  Program p("[Window]\nsTitle=Resize Test\n");
  int status = 0;
  RunTool("wait 'Resize Test' 30", &status);
  ASSERT_EQ(status, 0);
  RunTool("resize 'Resize Test' 800 600");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::string geometry = RunTool("wait 'Resize Test' 5");
  int x, y, w, h;
  std::istringstream(geometry) >> x >> y >> w >> h;
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  RunTool("close 'Resize Test'");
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
