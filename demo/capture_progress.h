#pragma once
// Progress of a capture on standard error: on a terminal one line redrawn in place (a bar,
// frames done, frames per second, time left), otherwise a plain line every few seconds so that
// logs and CI output stay readable.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

class CaptureProgress {
 public:
  using Write = std::function<void(const std::string&)>;
  using Clock = std::function<double()>;  // seconds, monotonic

  // Seconds between plain lines, and between redraws on a terminal.
  static constexpr double kPlainInterval = 5.0;
  static constexpr double kRedrawInterval = 0.25;

  CaptureProgress(int64_t totalFrames, bool terminal, Write write, Clock clock = SteadyClock());

  // After each frame: `done` frames finished so far.
  void Frame(int64_t done);
  // At the end (finished or stopped early): ends the bar's line and writes the summary line.
  void Finish(int64_t done, const std::string& summary);

  // Frames per second over the last few seconds (0 before two frames).
  double Rate() const;
  // "1:02:03" or "4:05"; "--:--" when unknown.
  static std::string FormatDuration(double seconds);
  // The text shown for `done` frames at `rate` frames per second.
  std::string Line(int64_t done, double rate) const;

  static Clock SteadyClock();
  // Whether standard error is a terminal.
  static bool StderrIsTerminal();

 private:
  int64_t m_total;
  bool m_terminal;
  Write m_write;
  Clock m_clock;
  double m_start;
  double m_lastShown = -1e300;
  bool m_barShown = false;
  std::deque<std::pair<double, int64_t>> m_recent;  // (time, frames done), last few seconds
};
