/*
 * Checks how ReadConfig turns the text of an ini file into a SystemConfig, and how ApplyRunMode
 * then changes one. Each text goes through a real temporary file, by way of ReadText, and the
 * fields that come out are compared one by one. The table also compares the captured log, so a
 * message too many or too few fails a case as well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/run_mode.h"
#include "app/system.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// `text` is the whole file; the members after it are the expected result. Settings the text does
// not mention are spelled out at their defaults, so an unwanted side effect shows up.
struct ConfigCase {
  const char* name;
  std::string text;
  std::wstring title;
  uint32_t width, height;
  bool sizeable, windowed, splash, defaultCursor;
  uint32_t multiSample;
  std::vector<std::string> log;
};

SystemConfig ReadText(const std::string& text) {
  std::string path = test_support::ProcessTempDir().FileString("config.ini");
  // Binary mode keeps the bytes as given, which the byte-order mark and code page cases rely on.
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // ReadConfig opens the file.
  std::ofstream(path, std::ios::binary) << text;
  SystemConfig c = ReadConfig(path);
  std::remove(path.c_str());
  return c;
}

}  // namespace

TEST(Config, Table) {
  const std::wstring def = L"Plume Application";
  // A value that does not convert costs only its own key: uWidth=-1 leaves 640. A malformed file
  // costs everything: with uWidth given twice, the width is again 640 and the valid uAASample=2 is
  // lost too, leaving 4. Log lines are expected only in the two cases that set bFullScreen.
  const ConfigCase cases[] = {
      {"empty file", "", def, 640, 480, true, true, false, true, 4, {}},
      {"sizes and title",
       "[Window]\nsTitle = Lantern Test \nuWidth= 800\nuHeight =600\n", L"Lantern Test", 800, 600,
       true, true, false, true, 4, {}},
      {"limits are not checked here", "[Window]\nuWidth=4097\nuHeight=2049\n", def, 4097, 2049,
       true, true, false, true, 4, {}},
      {"bool words and digits", "[Window]\nbSizeable=false\nbDefaultCursor=0\n", def, 640, 480,
       false, true, false, false, 4, {}},
      {"yes does not convert", "[Window]\nbSizeable=yes\n", def, 640, 480, true, true, false,
       true, 4, {}},
      {"unsigned rejects signs and words",
       "[Window]\nuWidth=-1\nuHeight=12px\n[Graphics]\nuAASample=+2\n", def, 640, 480, true,
       true, false, true, 4, {}},
      {"full screen drops sizeable and splash",
       "[Window]\nbFullScreen=true\nbSizeable=true\n[Splash]\nbShowSplashWindow=true\n", def, 640,
       480, false, false, false, true, 4, {"[info] \xE3\x83\x95\xE3\x83\xAB\xE3\x82\xB9\xE3\x82"
       "\xAF\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xB3\n"}},
      {"windowed mode is logged", "[Window]\nbFullScreen=0\n[Splash]\nbShowSplashWindow=1\n", def,
       640, 480, true, true, true, true, 4,
       {"[info] \xE3\x82\xA6\xE3\x82\xA3\xE3\x83\xB3\xE3\x83\x89\xE3\x82\xA6\xE3\x83\xA2\xE3\x83"
        "\xBC\xE3\x83\x89\n"}},
      {"duplicate key rejects the whole file",
       "[Window]\nuWidth=800\nuWidth=900\n[Graphics]\nuAASample=2\n", def, 640, 480, true, true,
       false, true, 4, {}},
      {"line without equals rejects the whole file", "[Window]\nuWidth=800\nnonsense\n", def,
       640, 480, true, true, false, true, 4, {}},
      {"multisample", "[Graphics]\nuAASample=8\nbGenerateMipmap=true\n", def, 640, 480, true,
       true, false, true, 8, {}},
      {"code page 932 title", "[Window]\nsTitle=\x83\x65\x83\x58\x83\x67\n", L"テスト", 640, 480,
       true, true, false, true, 4, {}},
      {"utf-8 title with byte-order mark", "\xEF\xBB\xBF[Window]\nsTitle=\xE6\x98\x9F\n", L"星",
       640, 480, true, true, false, true, 4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the read, so that it holds the lines of this case alone.
    test_support::LogCapture capture;
    SystemConfig got = ReadText(c.text);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_EQ(got.sizeable, c.sizeable);
    EXPECT_EQ(got.windowed, c.windowed);
    EXPECT_EQ(got.showSplash, c.splash);
    EXPECT_EQ(got.defaultCursor, c.defaultCursor);
    EXPECT_EQ(got.multiSample, c.multiSample);
    EXPECT_EQ(capture.Lines(), c.log);
  }
}

// A file that cannot be opened is no error to the caller: the result matches that of an empty
// file.
TEST(Config, MissingFileGivesDefaults) {
  SystemConfig c = ReadConfig("/nonexistent/config.ini");
  EXPECT_EQ(c.title, L"Plume Application");
  EXPECT_EQ(c.width, 640u);
  EXPECT_EQ(c.height, 480u);
  EXPECT_FALSE(c.showSplash);
  EXPECT_EQ(c.multiSample, 4u);
}

// The command line's size and full screen replace the file's for one run; nothing else moves.
TEST(Config, RunModeOverridesTheWindow) {
  const std::string windowedWithSplash =
      "[Window]\nuWidth=800\nuHeight=600\nbSizeable=1\n[Splash]\nbShowSplashWindow=1\n";
  struct Case {
    bool fullscreen;
    int width, height;
    uint32_t wantWidth, wantHeight;
    bool wantWindowed, wantSizeable, wantSplash;
  };
  // A width and height of 0 mean that no size was asked for, so the file's 800 x 600 stays; 1280 x
  // 720 replaces it. Full screen turns sizeable and splash off although the text switches both on.
  const Case cases[] = {
      {false, 0, 0, 800, 600, true, true, true},
      {false, 1280, 720, 1280, 720, true, true, true},
      {true, 0, 0, 800, 600, false, false, false},
      {true, 1920, 1080, 1920, 1080, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fullscreen << " " << c.width << "x" << c.height);
    SystemConfig config = ReadText(windowedWithSplash);
    RunMode mode;
    mode.fullscreen = c.fullscreen;
    mode.clientWidth = c.width;
    mode.clientHeight = c.height;
    ApplyRunMode(mode, config);
    EXPECT_EQ(config.width, c.wantWidth);
    EXPECT_EQ(config.height, c.wantHeight);
    EXPECT_EQ(config.windowed, c.wantWindowed);
    EXPECT_EQ(config.sizeable, c.wantSizeable);
    EXPECT_EQ(config.showSplash, c.wantSplash);
    // The text does not set it, so the default must come through unchanged.
    EXPECT_EQ(config.multiSample, 4u);
  }
}
