#pragma once
// The program's command line. Without options the program plays the piece as it always has;
// the options add what people who watch, capture or develop the piece ask for.
#include <optional>
#include <string>
#include <vector>

#include "app/run_mode.h"

struct CommandLine {
  enum class Mode { Play, Still, Capture, Help, Version };
  Mode mode = Mode::Play;

  std::vector<int> stillTicks;  // --still T1,T2,...
  std::string outDir;           // --out DIR (stills)
  std::string captureFile;      // --capture OUT.mp4
  int fps = 60;                 // --fps N (stills and captures)
  int width = 0, height = 0;    // --size WxH; 0 keeps the configured size
  bool fullscreen = false;      // --fullscreen
  int fromBar = -1, toBar = -1; // --from-bar A --to-bar B (captures); -1: whole piece
  int startBar = -1;            // --start-bar N (playback); -1: from the start
};

// Limits of the values the options take.
constexpr int kMinFps = 1, kMaxFps = 240;
constexpr int kMaxWidth = 4096, kMaxHeight = 2048;  // the configuration's own limits
constexpr int kMinSize = 16;

// Parses argv; on a bad or unknown option returns nothing and sets `error` to one line.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const argv[],
                                            std::string& error);
// The usage text printed by --help and after a command-line error.
std::string Usage();
// The line printed by --version.
std::string VersionText();

// How the engine starts for this command line: stills and captures run on the virtual clock
// without a display and smooth their own edges; --size and --fullscreen replace the
// configuration's window for this run.
RunMode RunModeFor(const CommandLine& line);
