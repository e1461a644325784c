/*
 * Checks the command line parser with tables of argument strings. Each row is split into words,
 * passed to ParseCommandLine behind a program name, and the outcome is compared with what the row
 * expects. An accepted line must match in every listed field, defaults included, while a refused
 * one must give no value and a one-line message. The remaining tests hold the usage text to a list
 * of names and carry accepted lines on into RunModeFor.
 */
#include "demo/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Cuts at whitespace, so a row cannot express an argument that is empty or contains a blank.
// "--still 1, --out d" gives four words, the second being "1,", and an empty text gives none.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Builds what main would receive, with the program name in front, so an empty text still gives a
// count of 1. Unlike main's argv, the array has no null pointer after the last word, so the parser
// must stop at the count.
std::optional<CommandLine> Parse(const std::string& text, std::string& error) {
  std::vector<std::string> words = Split(text);
  std::vector<const char*> argv{"./far-lanterns"};
  // These pointers refer into the strings of words, which must stay alive and unchanged until the
  // parser returns.
  for (const auto& w : words) argv.push_back(w.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
}

using Mode = CommandLine::Mode;

// Rows are filled by position, so a new field has to go into each row in the same place. Where an
// option is absent the row holds its default: 60 for fps, 0 for width and height, -1 for the bars.
// The -1 keeps "not given" apart from a real bar 0.
struct Good {
  const char* args;
  Mode mode;
  // Ticks are expected in the order typed, with repeats kept: "0,4999,4999,12000" gives four
  // entries.
  std::vector<int> ticks;
  const char* out;
  const char* capture;
  int fps, width, height, fromBar, toBar, startBar;
  bool fullscreen;
};

// The size and rate limits are tested from both sides: 4096x2048 at 240 fps passes here, while
// 4097, 2049 and 241 are refused in kBad. Odd sizes pass for playback and stills, but a capture of
// 161x90 is refused there.
const Good kGood[] = {
    {"", Mode::Play, {}, "", "", 60, 0, 0, -1, -1, -1, false},
    {"--help", Mode::Help, {}, "", "", 60, 0, 0, -1, -1, -1, false},
    {"-h", Mode::Help, {}, "", "", 60, 0, 0, -1, -1, -1, false},
    {"--version", Mode::Version, {}, "", "", 60, 0, 0, -1, -1, -1, false},
    {"--still 4999 --out shots", Mode::Still, {4999}, "shots", "", 60, 0, 0, -1, -1, -1, false},
    {"--still 0,4999,4999,12000 --out a/b --fps 30 --size 160x90", Mode::Still,
     {0, 4999, 4999, 12000}, "a/b", "", 30, 160, 90, -1, -1, -1, false},
    {"--out=d --still=7", Mode::Still, {7}, "d", "", 60, 0, 0, -1, -1, -1, false},
    {"--capture out.mp4", Mode::Capture, {}, "", "out.mp4", 60, 0, 0, -1, -1, -1, false},
    {"--capture x.mp4 --fps 24 --size 1280x720 --from-bar 9 --to-bar 17", Mode::Capture, {},
     "", "x.mp4", 24, 1280, 720, 9, 17, -1, false},
    {"--capture x.mp4 --from-bar 0", Mode::Capture, {}, "", "x.mp4", 60, 0, 0, 0, -1, -1,
     false},
    {"--capture x.mp4 --to-bar 3", Mode::Capture, {}, "", "x.mp4", 60, 0, 0, -1, 3, -1, false},
    {"--capture x.mp4 --size 4096x2048 --fps 240", Mode::Capture, {}, "", "x.mp4", 240, 4096,
     2048, -1, -1, -1, false},
    {"--start-bar 33", Mode::Play, {}, "", "", 60, 0, 0, -1, -1, 33, false},
    {"--fullscreen --size 1920x1080", Mode::Play, {}, "", "", 60, 1920, 1080, -1, -1, -1, true},
    {"--size 1281x721", Mode::Play, {}, "", "", 60, 1281, 721, -1, -1, -1, false},
    {"--still 5 --out d --size 161x91", Mode::Still, {5}, "d", "", 60, 161, 91, -1, -1, -1,
     false},
};

TEST(CommandLine, GoodValues) {
  for (const Good& g : kGood) {
    SCOPED_TRACE(g.args);
    // Starts non-empty so that the check below proves a successful parse clears an old message.
    std::string error = "stale";
    auto line = Parse(g.args, error);
    // Must be an ASSERT because the lines below dereference the result. It ends the whole test, so
    // rows after a refused one are not tried.
    ASSERT_TRUE(line.has_value()) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(line->mode, g.mode);
    EXPECT_EQ(line->stillTicks, g.ticks);
    EXPECT_EQ(line->outDir, g.out);
    EXPECT_EQ(line->captureFile, g.capture);
    EXPECT_EQ(line->fps, g.fps);
    EXPECT_EQ(line->width, g.width);
    EXPECT_EQ(line->height, g.height);
    EXPECT_EQ(line->fromBar, g.fromBar);
    EXPECT_EQ(line->toBar, g.toBar);
    EXPECT_EQ(line->startBar, g.startBar);
    EXPECT_EQ(line->fullscreen, g.fullscreen);
  }
}

struct Bad {
  const char* args;
  const char* inError;  // a piece of the message that tells the user what is wrong
};

// The fragment need not come from the arguments: "--still 1,2" expects "--out", the option that is
// missing.
const Bad kBad[] = {
    {"--bogus", "--bogus"},
    {"stray", "stray"},
    {"--fps", "--fps"},                               // no value
    {"--still 1,2", "--out"},                         // stills need a folder
    {"--out d", "--out"},                             // a folder without stills
    {"--still 1,,2 --out d", "empty tick"},
    {"--still 1, --out d", "empty tick"},
    {"--still -5 --out d", "-5"},
    {"--still 12a --out d", "12a"},
    {"--still 99999999999 --out d", "99999999999"},
    {"--still 1 --out d --capture x.mp4", "cannot be used together"},
    {"--capture x.mp4 --fps 0", "out of range"},
    {"--capture x.mp4 --fps 241", "out of range"},
    {"--capture x.mp4 --fps 30.5", "30.5"},
    {"--capture x.mp4 --fps sixty", "sixty"},
    {"--fps 30", "--fps"},                            // playback follows the display
    {"--size 1280", "WIDTHxHEIGHT"},
    {"--size 1280x", "WIDTHxHEIGHT"},
    {"--size x720", "WIDTHxHEIGHT"},
    {"--size -1280x720", "WIDTHxHEIGHT"},
    {"--size 1280x720x3", "WIDTHxHEIGHT"},
    {"--size 4097x720", "out of range"},
    {"--size 1280x2049", "out of range"},
    {"--size 8x8", "out of range"},
    {"--capture x.mp4 --size 161x90", "even"},
    {"--capture x.mp4 --from-bar 9 --to-bar 9", "after"},
    {"--capture x.mp4 --from-bar 17 --to-bar 9", "after"},
    {"--capture x.mp4 --from-bar -1", "-1"},
    {"--capture x.mp4 --to-bar 0", "out of range"},
    {"--from-bar 9", "--capture"},
    {"--to-bar 9", "--capture"},
    {"--still 1 --out d --from-bar 2", "--capture"},
    {"--capture x.mp4 --start-bar 3", "playback"},
    {"--start-bar -2", "-2"},
    {"--start-bar ten", "ten"},
    {"--capture x.mp4 --fullscreen", "playback"},
    {"--fps 30 --fps 60 --capture x.mp4", "--fps"},  // given twice
    {"--capture", "--capture"},
};

TEST(CommandLine, BadValuesGiveOneLine) {
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.args);
    std::string error;
    auto line = Parse(b.args, error);
    EXPECT_FALSE(line.has_value());
    // Only the fragment is looked for, so the rest of the message can be reworded freely.
    EXPECT_NE(error.find(b.inError), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(CommandLine, UsageNamesEveryOptionTheConfigurationAndTheSwitches) {
  std::string usage = Usage();
  // This list is kept by hand, so a new option or switch is only checked once it is added here.
  for (const char* word :
       {"--still", "--out", "--capture", "--fps", "--size", "--from-bar", "--to-bar",
        "--start-bar", "--fullscreen", "--help", "--version", "data/config.ini",
        "Window.uWidth", "Window.uHeight", "Window.bFullScreen", "Graphics.uAASample",
        "Splash.sSplashImageFile", "PLUME_SOUND_FORCE_FALLBACK", "PLUME_GPU_LOSE_AT_PRESENT", "PLUME_ANTIALIASING", "PLUME_REFUSE_MESH_WRITE",
        "ALSOFT_DRIVERS", "SDL_AUDIODRIVER", "GLIBC_TUNABLES"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  EXPECT_NE(VersionText().find("far-lanterns"), std::string::npos);
}


// What each kind of run asks of the engine's start-up.
TEST(CommandLine, RunModeFollowsTheOptions) {
  struct Case {
    const char* args;
    bool offline;  // offline sound, unpaced presents, offscreen video, own smoothing
    int width, height;
    bool fullscreen;
  };
  const Case cases[] = {
      {"", false, 0, 0, false},
      {"--fullscreen", false, 0, 0, true},
      {"--fullscreen --size 1280x720", false, 1280, 720, true},
      {"--start-bar 9 --size 800x450", false, 800, 450, false},
      {"--still 10 --out d --size 160x90", true, 160, 90, false},
      {"--capture x.mp4", true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string error;
    auto line = Parse(c.args, error);
    ASSERT_TRUE(line.has_value()) << error;
    const RunMode mode = RunModeFor(*line);
    EXPECT_EQ(mode.offlineSound, c.offline);
    EXPECT_EQ(mode.unpacedPresents, c.offline);
    EXPECT_EQ(mode.offscreenVideo, c.offline);
    // Compared as a yes or no: offline runs may use any smoothing other than None, and playback
    // must have None.
    EXPECT_EQ(mode.antialiasing != gpu::OwnAntialiasing::None, c.offline);
    // Without --size the expected width and height are 0, so the parser's default has to reach the
    // run mode unchanged.
    EXPECT_EQ(mode.clientWidth, c.width);
    EXPECT_EQ(mode.clientHeight, c.height);
    EXPECT_EQ(mode.fullscreen, c.fullscreen);
  }
}

}  // namespace
