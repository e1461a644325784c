/*
 * Turns argv into a checked CommandLine and derives from it how the engine starts.
 * ParseCommandLine lets CLI11 sort the arguments into RawOptions as plain text, then Convert
 * checks which options may go together and turns the text into numbers through ParseInt,
 * ParseTicks and ParseSize. Checking stops at the first problem, which comes back as one line in
 * `error`, and the half-filled result is dropped. Usage builds the same option table through
 * BuildApp, so the help text and the parser cannot list different options. RunModeFor is a
 * separate later step that needs only the finished CommandLine.
 */
#include "demo/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <sstream>

#ifndef FAR_LANTERNS_VERSION
// Has to be a string literal, because VersionText joins it to its neighbours by literal
// concatenation.
#define FAR_LANTERNS_VERSION "unknown"
#endif

namespace {

// The program's name in messages, whatever argv[0] says.
constexpr const char* kProgram = "far-lanterns";
// Generous bounds that only catch typing mistakes; the piece itself decides later whether a
// tick or bar lies within it.
constexpr int kMaxTick = 10'000'000;
constexpr int kMaxBar = 100'000;

// The values as typed; each is checked and converted after the options' shape is known, so
// that every message names the option and the value that is wrong.
struct RawOptions {
  // An empty string here does not show whether the option was absent or given an empty value, so
  // Convert asks the parser's count instead.
  std::string still, out, capture, fps, size, fromBar, toBar, startBar;
  bool fullscreen = false, help = false, version = false;
};

// Printed after the option list by --help. The numbers in it are typed by hand: the size limits
// repeat kMaxWidth and kMaxHeight, for example, and have to be changed together with them.
const char* kFooter =
    "Modes:\n"
    "  Without options the piece plays in a window with its sound, from the start, and the\n"
    "  program ends with the soundtrack; Escape or closing the window ends it early; F1 shows\n"
    "  the clock and frame-rate overlay.\n"
    "  --still and --capture run the piece on a virtual clock: each frame advances the mixed\n"
    "  sound by exactly rate / fps sample frames and nothing waits for real time, so every run\n"
    "  gives the same frames, in step with the sound. They need no display (no X server) and\n"
    "  draw anti-aliased pictures even on the software renderer.\n"
    "  --start-bar starts the soundtrack at bar N; the scenes' own per-frame state (drifting\n"
    "  sea, clouds) starts fresh there instead of having run from the beginning.\n"
    "\n"
    "Examples:\n"
    "  far-lanterns --still 4000,4999,12000 --out stills --size 640x360\n"
    "  far-lanterns --capture piece.mp4 --size 1280x720 --fps 60\n"
    "  far-lanterns --capture field.mp4 --from-bar 9 --to-bar 17\n"
    "\n"
    "Configuration: data/config.ini, read from the working directory (the folder that holds\n"
    "data/ and engine/; run.sh runs the program there). A missing file or a bad value keeps the\n"
    "default. Keys (section.key = default):\n"
    "  Window.sTitle = Plume Application    window caption\n"
    "  Window.uWidth = 640                  client width (at most 4096)\n"
    "  Window.uHeight = 480                 client height (at most 2048)\n"
    "  Window.bSizeable = true              the window can be resized\n"
    "  Window.bEnableDragDrop = false       the window accepts dropped files\n"
    "  Window.bDefaultCursor = true         the mouse cursor stays visible over the window\n"
    "  Window.bFullScreen = false           full screen instead of a window\n"
    "  Graphics.uAASample = 4               multisample count asked of the graphics device\n"
    "  Graphics.bGenerateMipmap             read, without effect\n"
    "  Splash.bShowSplashWindow = false     splash window during start-up (windowed only)\n"
    "  Splash.sSplashImageFile =            the splash window's image\n"
    "  --size and --fullscreen override the window keys for one run.\n"
    "\n"
    "Environment:\n"
    "  PLUME_SOUND_FORCE_FALLBACK=1   the first sound service refuses to start, so the second\n"
    "                                 (SDL audio) is used\n"
    "  PLUME_GPU_LOSE_AT_PRESENT=N    the graphics device reports itself lost at the N-th\n"
    "                                 present, so the device reset runs\n"
    "  PLUME_REFUSE_MESH_WRITE=N      the mesh service refuses the N-th vertex upload, so the\n"
    "                                 demo ends as it does for a mesh it cannot fill\n"
    "  PLUME_ANTIALIASING=M           stills and captures smooth their edges with M: none,\n"
    "                                 multisample4, supersample1.5 or supersample2x2 (to\n"
    "                                 compare the methods)\n"
    "  ALSOFT_DRIVERS=null            OpenAL Soft plays to nowhere (no sound card)\n"
    "  SDL_AUDIODRIVER=dummy          SDL audio plays to nowhere (no sound card)\n"
    "  GLIBC_TUNABLES                 a run that starts the engine restarts itself once with\n"
    "                                 glibc.malloc.hugetlb=1 added (its heap in 2 MiB pages,\n"
    "                                 a faster start); naming glibc.malloc.hugetlb yourself\n"
    "                                 (=0 for none) keeps your choice\n"
    "\n"
    "Exit status: 0 after a normal run (playback closed early too); 1 when a still or capture\n"
    "run ends before it has written everything asked (closed during loading or before its\n"
    "last frame, a file that cannot be written); 2 after a command-line error or a capture\n"
    "that cannot start; 255 when the engine cannot start (another far-lanterns with the same\n"
    "window title is running, for one), 254 when its main thread cannot start; 123 when a\n"
    "generated mesh is refused.\n";

// Binds each option to a field of `raw` by reference, so `raw` has to live as long as `app` is
// used for parsing. The names registered here are looked up again as strings in Convert, so a
// renamed option has to change in both places.
void BuildApp(CLI::App& app, RawOptions& raw) {
  app.name(kProgram);
  app.description(
      "Far Lanterns: a real-time audiovisual piece in five scenes, timed by its soundtrack.");
  app.set_help_flag();  // --help is a mode of ours, not an exception
  // CLI11 throws when a name is registered twice, so this works only after its built-in help flag,
  // which has the same names, is removed above.
  app.add_flag("-h,--help", raw.help, "Show this text and exit");
  app.add_flag("--version", raw.version, "Show the program's version and exit");
  // Bound to one string, so the comma-separated list arrives whole and ParseTicks splits it.
  app.add_option("--still", raw.still,
                 "Render the frames at these ticks of the piece's clock (250 to a beat, about\n"
                 "1000 to a bar) as PNG files")
      ->type_name("T1,T2,...");
  app.add_option("--out", raw.out, "Folder for the --still pictures (created if missing)")
      ->type_name("DIR");
  app.add_option("--capture", raw.capture,
                 "Write the piece as an MP4 video (H.264 + AAC) to this file")
      ->type_name("OUT.mp4");
  app.add_option("--fps", raw.fps, "Frames per second of --still and --capture (default 60)")
      ->type_name("N");
  app.add_option("--size", raw.size,
                 "Picture size, overriding the configured window size for this run")
      ->type_name("WxH");
  app.add_option("--from-bar", raw.fromBar,
                 "--capture from the start of bar A (default: the beginning)")
      ->type_name("A");
  app.add_option("--to-bar", raw.toBar,
                 "--capture up to, not including, the start of bar B (default: the end)")
      ->type_name("B");
  app.add_option("--start-bar", raw.startBar, "Play from bar N (seeks the soundtrack)")
      ->type_name("N");
  app.add_flag("--fullscreen", raw.fullscreen, "Play full screen for this run");
  app.footer(kFooter);
}

// Accepts a decimal number, with an optional minus sign, that fills the whole text.
// std::from_chars skips no blanks and takes no plus sign, so " 60" and "+60" are refused. `value`
// is written only on success, which leaves the caller's default in place after an error.
bool ParseInt(const std::string& option, const std::string& text, int min, int max, int& value,
              std::string& error) {
  int v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // The `ptr != end` test catches trailing characters: for "60fps" from_chars reads 60 and stops
  // at the "f". A number too large for int fails here through `ec`, before the range check.
  if (text.empty() || ec != std::errc() || ptr != end) {
    error = option + ": '" + text + "' is not a whole number";
    return false;
  }
  // Both bounds are allowed values: with 1 to 240, 240 passes and 241 is refused.
  if (v < min || v > max) {
    error = option + ": " + text + " is out of range (" + std::to_string(min) + " to " +
            std::to_string(max) + ")";
    return false;
  }
  value = v;
  return true;
}

// Splits at commas and keeps the ticks in the order typed, duplicates included. "4000,4999" finds
// the comma at 4, takes "4000", moves start to 5, finds no further comma, takes "4999" and
// returns. After a failure `ticks` may hold the items read before the bad one.
bool ParseTicks(const std::string& text, std::vector<int>& ticks, std::string& error) {
  ticks.clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // After a trailing comma, start equals the text's size; substr allows that and returns an
    // empty item, which is refused below. "4000," is therefore an error, not a list of one.
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start);
    int tick = 0;
    if (item.empty()) {
      error = "--still: empty tick in '" + text + "' (give ticks separated by commas)";
      return false;
    }
    if (!ParseInt("--still", item, 0, kMaxTick, tick, error)) return false;
    ticks.push_back(tick);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Splits at the first x of either case, so "1280X720" works too. In "640x360x2" the second part is
// "360x2", which fails the digits test. Width is stored before height is checked, so a failure can
// leave `width` changed.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos) {
    error = "--size: '" + text + "' is not WIDTHxHEIGHT (for example 1280x720)";
    return false;
  }
  std::string w = text.substr(0, x), h = text.substr(x + 1);
  // Digits only, so a minus sign is reported as a wrong shape and does not reach ParseInt, which
  // would read it as a number.
  if (w.empty() || h.empty() || w.find_first_not_of("0123456789") != std::string::npos ||
      h.find_first_not_of("0123456789") != std::string::npos) {
    error = "--size: '" + text + "' is not WIDTHxHEIGHT (for example 1280x720)";
    return false;
  }
  if (!ParseInt("--size width", w, kMinSize, kMaxWidth, width, error)) return false;
  if (!ParseInt("--size height", h, kMinSize, kMaxHeight, height, error)) return false;
  return true;
}

// Keeps the promise of a one-line error: parser messages and quoted user text can contain line
// breaks. Each break becomes a blank, and blanks at the end are cut.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Applies the rules between options and fills `line`. An option that does not fit the chosen mode
// is an error, never silently ignored. On false, `line` may be partly filled and must not be used.
bool Convert(const CLI::App& app, const RawOptions& raw, CommandLine& line,
             std::string& error) {
  // Counts occurrences on the command line, so an option given an empty value still counts as
  // given. CLI11 throws for a name BuildApp did not register.
  auto given = [&](const char* name) { return app.count(name) > 0; };
  // Help, then version, win before any value is checked: "--help --fps abc" still shows the help.
  // An unknown option does not get this far, since the parser has already thrown.
  if (raw.help) {
    line.mode = CommandLine::Mode::Help;
    return true;
  }
  if (raw.version) {
    line.mode = CommandLine::Mode::Version;
    return true;
  }

  const bool still = given("--still"), capture = given("--capture");
  if (still && capture) {
    error = "--still and --capture cannot be used together";
    return false;
  }
  // With both options refused above, at most one of the two flags is set here.
  line.mode = still ? CommandLine::Mode::Still
              : capture ? CommandLine::Mode::Capture
                        : CommandLine::Mode::Play;

  if (still) {
    // The ticks are checked before --out, so a bad tick is reported first when both are wrong.
    if (!ParseTicks(raw.still, line.stillTicks, error)) return false;
    if (!given("--out")) {
      error = "--still needs --out DIR (the folder for the pictures)";
      return false;
    }
  }
  if (given("--out")) {
    if (!still) {
      error = "--out is the folder of --still; --capture takes the file name itself";
      return false;
    }
    if (raw.out.empty()) {
      error = "--out: the folder name is empty";
      return false;
    }
    line.outDir = raw.out;
  }
  if (capture) {
    if (raw.capture.empty()) {
      error = "--capture: the file name is empty";
      return false;
    }
    line.captureFile = raw.capture;
  }

  // Without --fps the default of 60 in CommandLine stays.
  if (given("--fps")) {
    if (!still && !capture) {
      error = "--fps applies only to --still and --capture (playback follows the display)";
      return false;
    }
    if (!ParseInt("--fps", raw.fps, kMinFps, kMaxFps, line.fps, error)) return false;
  }
  if (given("--size")) {
    if (!ParseSize(raw.size, line.width, line.height, error)) return false;
    // Video is usually stored with one colour sample for each 2 x 2 block of pixels, which odd
    // sizes do not fill. 641x360 is refused for a capture but accepted for stills and playback.
    if (capture && (line.width % 2 != 0 || line.height % 2 != 0)) {
      error = "--size: a captured video needs an even width and height, not " + raw.size;
      return false;
    }
  }

  for (const char* name : {"--from-bar", "--to-bar"}) {
    if (given(name) && !capture) {
      error = std::string(name) + " applies only to --capture";
      return false;
    }
  }
  // Bar 0 is a valid start, but --to-bar begins at 1: the end bar is not included, so an end at 0
  // would leave nothing to capture.
  if (given("--from-bar") &&
      !ParseInt("--from-bar", raw.fromBar, 0, kMaxBar, line.fromBar, error))
    return false;
  if (given("--to-bar") && !ParseInt("--to-bar", raw.toBar, 1, kMaxBar, line.toBar, error))
    return false;
  // Both fields are -1 until given, so the order is checked only when both were typed. Bars 9 to
  // 17 cover bars 9 through 16; 9 to 9 would be empty and is refused.
  if (line.fromBar >= 0 && line.toBar >= 0 && line.toBar <= line.fromBar) {
    error = "--to-bar " + raw.toBar + " must come after --from-bar " + raw.fromBar;
    return false;
  }

  if (given("--start-bar")) {
    if (still || capture) {
      error = "--start-bar applies only to playback (captures take --from-bar)";
      return false;
    }
    // 0 is stored as a bar of its own, distinct from the -1 that means no --start-bar.
    if (!ParseInt("--start-bar", raw.startBar, 0, kMaxBar, line.startBar, error)) return false;
  }
  if (raw.fullscreen) {
    if (still || capture) {
      error = "--fullscreen applies only to playback (stills and captures have no window)";
      return false;
    }
    line.fullscreen = true;
  }
  return true;
}

}  // namespace

// Two stages share one error channel: exceptions from the parser for unknown options or missing
// values, and false from Convert for bad values or combinations. Both become a one-line `error`
// and an empty result, while a successful parse leaves `error` empty.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const argv[],
                                            std::string& error) {
  error.clear();
  CLI::App app;
  RawOptions raw;
  BuildApp(app, raw);
  try {
    // The parser takes the arguments without the program's name, last first.
    std::vector<std::string> args;
    // "--fps 30" becomes {"30", "--fps"}, because CLI11 takes arguments from the back of this
    // vector. With no arguments the loop does not run and the defaults give plain playback.
    for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);
    app.parse(args);
  } catch (const CLI::ArgumentMismatch& e) {
    // The parser's own wording ("--fps: 1 required N missing") is terse; say it plainly.
    std::string what = OneLine(e.what());
    // The option's name is the text before the first colon, so the message quoted above becomes
    // "--fps needs a value". This handler has to stand before the one for ParseError, the base
    // class, which would otherwise catch these too.
    std::string option = what.substr(0, what.find(':'));
    if (what.find("missing") != std::string::npos)
      error = option + " needs a value";
    else if (what.find("At Most") != std::string::npos)
      error = option + " is given more than once";
    else
      error = what;
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    error = OneLine(e.what());
    // Gives the user something to read even when the exception carries no text.
    if (error.empty()) error = "bad command line";
    return std::nullopt;
  }
  CommandLine line;
  if (!Convert(app, raw, line, error)) {
    // Convert quotes what the user typed, which may itself contain line breaks.
    error = OneLine(error);
    return std::nullopt;
  }
  return line;
}

// Nothing is parsed here; `raw` exists only because BuildApp needs fields to bind to.
std::string Usage() {
  CLI::App app;
  RawOptions raw;
  BuildApp(app, raw);
  return app.help();
}

std::string VersionText() {
  return std::string(kProgram) + " " FAR_LANTERNS_VERSION " (Plume engine)\n";
}

// Settings not assigned here keep the defaults of RunMode. Help and Version get the same values as
// playback, since only stills and captures take the branch below.
RunMode RunModeFor(const CommandLine& line) {
  RunMode mode;
  if (line.mode == CommandLine::Mode::Still || line.mode == CommandLine::Mode::Capture) {
    // Frames made for files come as fast as they can be drawn, with edges smoothed even on the
    // software renderer, and need no display at all.
    mode.offlineSound = true;
    mode.unpacedPresents = true;
    mode.offscreenVideo = true;
    // Supersampling by 3/2 each way smooths grass, buildings and text nearly as 2 x 2 does at
    // 2.25 instead of 4 samples a pixel: on the software renderer 0.7..0.9 of 2 x 2's time.
    mode.antialiasing = gpu::OwnAntialiasing::Supersample3x3Per2x2;
  }
  // A width and height of 0 pass through unchanged and mean the configured size.
  mode.clientWidth = line.width;
  mode.clientHeight = line.height;
  mode.fullscreen = line.fullscreen;
  return mode;
}
