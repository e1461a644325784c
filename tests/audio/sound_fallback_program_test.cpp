// Starts the real program from the staged tree with the main sound service made to fail, and
// reads its start-up log: the fallback service must take over, or start-up must stop cleanly.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/program.h"

namespace {

const std::string kWarning = "[warning] XAudio2 が利用できません。代わりに Direct Sound を利用します。";
const std::string kFallbackReady = "[info] Direct Sound を初期化しました。";
const std::string kFallbackFailed = "[error] Direct Sound の初期化に失敗しました。";
const std::string kMainReady = "[info] XAudio2 を初期化しました。";
const std::string kMainThread = "[info] メインスレッドを起動しました。";

using test_support::Program;

// The program with its environment; the main service's switch is cleared unless given. Its
// window has a title of its own, as other tests may run programs on the same display.
Program Start(std::vector<std::pair<std::string, std::string>> env) {
  env.insert(env.begin(), {"PLUME_SOUND_FORCE_FALLBACK", ""});
  return Program({"[Window]\nsTitle=Fallback Test\n", {}, env});
}

ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

class FallbackProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display";
  }
};

TEST_F(FallbackProgram, TheFallbackServiceTakesOverWhenTheMainOneCannotStart) {
  auto p = Start({{"PLUME_SOUND_FORCE_FALLBACK", "1"}, {"SDL_AUDIODRIVER", "dummy"}});
  int code = 0;
  ASSERT_FALSE(p.WaitForLineOrExit(kMainThread, 60, &code)) << "ended early with " << code;
  const auto lines = p.Lines();
  const ptrdiff_t warning = IndexOf(lines, kWarning), ready = IndexOf(lines, kFallbackReady);
  ASSERT_GE(warning, 0);
  EXPECT_EQ(ready, warning + 1);
  EXPECT_LT(ready, IndexOf(lines, kMainThread));
  EXPECT_EQ(IndexOf(lines, kMainReady), -1);
  EXPECT_EQ(IndexOf(lines, kFallbackFailed), -1);
}

// Closing the window ends the program normally with the fallback service's device open.
TEST_F(FallbackProgram, AProgramOnTheFallbackServiceShutsDownCleanly) {
  const char* tools = std::getenv("PLUME_TEST_TOOLS");
  if (!tools || !*tools) GTEST_SKIP() << "needs the window tool";
  auto p = Start({{"PLUME_SOUND_FORCE_FALLBACK", "1"}, {"SDL_AUDIODRIVER", "dummy"}});
  int code = 0;
  ASSERT_FALSE(p.WaitForLineOrExit(kMainThread, 60, &code)) << "ended early with " << code;
  int status = -1;
  test_support::Xwin("wait 'Fallback Test' 30", &status);
  ASSERT_EQ(status, 0);
  test_support::Xwin("close 'Fallback Test'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(p.Wait(60), 0);
  const auto lines = p.Lines();
  EXPECT_GE(IndexOf(lines, kFallbackReady), 0);
  EXPECT_GE(IndexOf(lines, "[info] アプリケーションを終了します。"), 0);
}

TEST_F(FallbackProgram, StartUpFailsWhenTheFallbackCannotStartEither) {
  auto p = Start({{"PLUME_SOUND_FORCE_FALLBACK", "1"}, {"SDL_AUDIODRIVER", "no-such-driver"}});
  int code = 0;
  ASSERT_TRUE(p.WaitForLineOrExit(kMainThread, 60, &code)) << "start-up went on";
  EXPECT_EQ(code, 255);  // -1 from main
  const auto lines = p.Lines();
  const ptrdiff_t warning = IndexOf(lines, kWarning);
  ASSERT_GE(warning, 0);
  EXPECT_EQ(IndexOf(lines, kFallbackFailed), warning + 1);
  EXPECT_EQ(IndexOf(lines, kFallbackReady), -1);
  EXPECT_EQ(IndexOf(lines, kMainThread), -1);
}

TEST_F(FallbackProgram, WithoutTheSettingTheMainServiceStartsAndNoFallbackIsTaken) {
  auto p = Start({{"SDL_AUDIODRIVER", "dummy"}});
  int code = 0;
  ASSERT_FALSE(p.WaitForLineOrExit(kMainThread, 60, &code)) << "ended early with " << code;
  const auto lines = p.Lines();
  EXPECT_GE(IndexOf(lines, kMainReady), 0);
  EXPECT_EQ(IndexOf(lines, kWarning), -1);
  EXPECT_EQ(IndexOf(lines, kFallbackReady), -1);
}

}  // namespace
