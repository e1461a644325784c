// Starts the real program from the staged tree with the main sound service made to fail, and
// reads its start-up log: the fallback service must take over, or start-up must stop cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// These are compared with whole log lines, so level prefix, text and punctuation must match
// exactly.
const std::string kWarning = "[warning] XAudio2 が利用できません。代わりに Direct Sound を利用します。";
const std::string kFallbackReady = "[info] Direct Sound を初期化しました。";
const std::string kFallbackFailed = "[error] Direct Sound の初期化に失敗しました。";
const std::string kMainReady = "[info] XAudio2 を初期化しました。";
const std::string kMainThread = "[info] メインスレッドを起動しました。";

// Owns one child process and its private directory. The constructor starts the program at once,
// the Wait methods poll it, and the destructor kills it if it is still running.
class Program {
 public:
  using Env = std::map<std::string, std::string>;
  explicit Program(const Env& env) {
    const char* run = std::getenv("PLUME_RUN_DIR");
    // The process id separates test runs going on side by side, and the counter separates the
    // programs within one run.
    m_dir = fs::temp_directory_path() / ("plume_fallback_" + std::to_string(getpid()) + "_" +
                                         std::to_string(s_count++));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    const std::string exe = std::string(run ? run : ".") + "/far-lanterns";
    const std::string log = (m_dir / "log.txt").string();
    const std::string runtime = m_dir.string();  // a private instance lock
    m_pid = fork();
    // From here the child must end in execl or _exit; returning would run a second copy of the
    // test program. Exit code 127 means the program could not be started.
    if (m_pid == 0) {
      if (run && chdir(run) != 0) _exit(127);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      // A setting inherited from the caller would decide which service starts, so it is dropped
      // before the test's own variables are applied.
      unsetenv("PLUME_SOUND_FORCE_FALLBACK");
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      // The redirected stderr survives execl, so what the program writes there lands in log.txt.
      if (!freopen(log.c_str(), "w", stderr)) _exit(127);
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    // The child is killed and reaped before its directory goes, so it cannot write there during
    // the removal. A child already reaped is skipped, since its id may belong to another process
    // by then.
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    fs::remove_all(m_dir);
  }

  // Rereads the file on each call. A line caught half written does not match, and the next poll
  // sees it complete.
  std::vector<std::string> Lines() const {
    std::ifstream in(m_dir / "log.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Waits (bounded) for the program to end; its exit code, or -1000 if it did not end.
  int WaitForExit() {
    // 3000 rounds of 20 ms allow about a minute.
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        // Death by a signal maps below -1000, for example -1011 for signal 11, apart from the exit
        // codes 0 to 255 and from the timeout value.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1000;
  }

  // Waits until the log holds `line` or the program has ended (bounded); returns whether it
  // ended, with its exit code in *code.
  bool WaitForLineOrExit(const std::string& line, int* code) {
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      // The exit is tested before the log, so a program that wrote the line and then ended counts
      // as ended.
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        return true;
      }
      const auto lines = Lines();
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A timeout gives false just as a found line does; only a search of the log tells them apart.
    return false;
  }

 private:
  static inline int s_count = 0;
  fs::path m_dir;
  pid_t m_pid = -1;
  bool m_exited = false;
};

// Gives the first match, or -1 when there is none. The result is signed so that positions can be
// compared and -1 sorts before them all.
ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

class FallbackProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // Skipping in SetUp keeps the test body from running, so no program is started.
    if (!display || !*display) GTEST_SKIP() << "needs an X display";
  }
};

TEST_F(FallbackProgram, TheFallbackServiceTakesOverWhenTheMainOneCannotStart) {
  // SDL's dummy driver opens without sound hardware, so only the forced setting keeps the main
  // service out.
  Program p({{"PLUME_SOUND_FORCE_FALLBACK", "1"}, {"SDL_AUDIODRIVER", "dummy"}});
  int code = 0;
  ASSERT_FALSE(p.WaitForLineOrExit(kMainThread, &code)) << "ended early with " << code;
  const auto lines = p.Lines();
  const ptrdiff_t warning = IndexOf(lines, kWarning), ready = IndexOf(lines, kFallbackReady);
  ASSERT_GE(warning, 0);
  // The ready line must follow the warning directly, with nothing logged in between.
  EXPECT_EQ(ready, warning + 1);
  // Also fails when the main thread line is absent, because its index is then -1.
  EXPECT_LT(ready, IndexOf(lines, kMainThread));
  EXPECT_EQ(IndexOf(lines, kMainReady), -1);
  EXPECT_EQ(IndexOf(lines, kFallbackFailed), -1);
}

// Closing the window ends the program normally with the fallback service's device open.
TEST_F(FallbackProgram, AProgramOnTheFallbackServiceShutsDownCleanly) {
  const char* tools = std::getenv("PLUME_TEST_TOOLS");
  if (!tools || !*tools) GTEST_SKIP() << "needs the window tool";
  Program p({{"PLUME_SOUND_FORCE_FALLBACK", "1"}, {"SDL_AUDIODRIVER", "dummy"}});
  int code = 0;
  ASSERT_FALSE(p.WaitForLineOrExit(kMainThread, &code)) << "ended early with " << code;
  const std::string xwin = std::string(tools) + "/xwin";
  // The window must exist before it can be closed, and the log line alone does not prove that it
  // does.
  ASSERT_EQ(std::system((xwin + " wait 'Plume Application' 30 > /dev/null").c_str()), 0);
  ASSERT_EQ(std::system((xwin + " close 'Plume Application'").c_str()), 0);
  EXPECT_EQ(p.WaitForExit(), 0);
  const auto lines = p.Lines();
  EXPECT_GE(IndexOf(lines, kFallbackReady), 0);
  EXPECT_GE(IndexOf(lines, "[info] アプリケーションを終了します。"), 0);
}

TEST_F(FallbackProgram, StartUpFailsWhenTheFallbackCannotStartEither) {
  // SDL knows no driver of this name, so the fallback cannot open a device either.
  Program p({{"PLUME_SOUND_FORCE_FALLBACK", "1"}, {"SDL_AUDIODRIVER", "no-such-driver"}});
  int code = 0;
  ASSERT_TRUE(p.WaitForLineOrExit(kMainThread, &code)) << "start-up went on";
  // An exit status keeps only the low eight bits, which turns -1 into 255.
  EXPECT_EQ(code, 255);  // -1 from main
  const auto lines = p.Lines();
  const ptrdiff_t warning = IndexOf(lines, kWarning);
  ASSERT_GE(warning, 0);
  EXPECT_EQ(IndexOf(lines, kFallbackFailed), warning + 1);
  EXPECT_EQ(IndexOf(lines, kFallbackReady), -1);
  EXPECT_EQ(IndexOf(lines, kMainThread), -1);
}

TEST_F(FallbackProgram, WithoutTheSettingTheMainServiceStartsAndNoFallbackIsTaken) {
  Program p(Program::Env{{"SDL_AUDIODRIVER", "dummy"}});
  int code = 0;
  ASSERT_FALSE(p.WaitForLineOrExit(kMainThread, &code)) << "ended early with " << code;
  const auto lines = p.Lines();
  // The main service reports ready and neither fallback line appears, so the other tests see the
  // fallback because of the setting alone.
  EXPECT_GE(IndexOf(lines, kMainReady), 0);
  EXPECT_EQ(IndexOf(lines, kWarning), -1);
  EXPECT_EQ(IndexOf(lines, kFallbackReady), -1);
}

}  // namespace
