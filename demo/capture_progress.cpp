/*
 * Turns a count of finished frames into throttled progress text with a rate and the time left. The
 * constructor seeds m_recent with a zero-frame entry, Frame appends to it and trims it, and Rate
 * reads its two ends. Line formats the result for a terminal or a log, and Finish closes the
 * display with an average over the whole run. Time and output go through the two functions given
 * to the constructor.
 */
#include "demo/capture_progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
// The rate is measured over this many seconds: long enough to smooth out single slow frames,
// short enough to follow the change from a light scene to a heavy one.
constexpr double kRateWindow = 10.0;
constexpr int kBarWidth = 24;
}  // namespace

// m_start calls m_clock, so m_clock has to stay declared before m_start in the class: members are
// initialised in declaration order.
CaptureProgress::CaptureProgress(int64_t totalFrames, bool terminal, Write write, Clock clock)
    : m_total(std::max<int64_t>(totalFrames, 0)),
      m_terminal(terminal),
      m_write(std::move(write)),
      m_clock(std::move(clock)),
      m_start(m_clock()) {
  m_recent.emplace_back(m_start, 0);
}

CaptureProgress::Clock CaptureProgress::SteadyClock() {
  return [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

bool CaptureProgress::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

double CaptureProgress::Rate() const {
  if (m_recent.size() < 2) return 0;
  const auto& a = m_recent.front();
  const auto& b = m_recent.back();
  const double dt = b.first - a.first;
  return dt > 0 ? static_cast<double>(b.second - a.second) / dt : 0;
}

std::string CaptureProgress::FormatDuration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "--:--";
  // Rounding to whole seconds before splitting carries properly: 59.6 becomes 1:00, not 0:60.
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

std::string CaptureProgress::Line(int64_t done, double rate) const {
  const double share = m_total > 0 ? std::min(1.0, static_cast<double>(done) / m_total) : 0.0;
  // With no rate yet the time left is NAN, which FormatDuration shows as dashes.
  const double left = rate > 0 ? static_cast<double>(m_total - done) / rate : NAN;
  char text[160];
  if (m_terminal) {
    std::string bar(kBarWidth, '-');
    std::fill_n(bar.begin(), static_cast<int>(share * kBarWidth), '#');
    std::snprintf(text, sizeof text, "capture [%s] %3d%%  %lld/%lld frames  %.2f fps  %s left",
                  bar.c_str(), static_cast<int>(share * 100), static_cast<long long>(done),
                  static_cast<long long>(m_total), rate, FormatDuration(left).c_str());
  } else {
    std::snprintf(text, sizeof text, "capture: %lld/%lld frames (%d%%), %.2f fps, %s left",
                  static_cast<long long>(done), static_cast<long long>(m_total),
                  static_cast<int>(share * 100), rate, FormatDuration(left).c_str());
  }
  return text;
}

void CaptureProgress::Frame(int64_t done) {
  const double now = m_clock();
  // The trimming below drops the oldest entry only when the next one is already 10 s old, so the
  // window still spans 10 s. With entries at 0, 4, 9 and 14 s, the one at 0 goes and the rate
  // covers 4 to 14. Two entries stay even if a single frame takes longer than the window.
  m_recent.emplace_back(now, done);
  while (m_recent.size() > 2 && now - m_recent[1].first >= kRateWindow) m_recent.pop_front();
  const double interval = m_terminal ? kRedrawInterval : kPlainInterval;
  // The final frame is shown even inside the interval, so the display does not stop short of the
  // total.
  if (now - m_lastShown < interval && done < m_total) return;
  m_lastShown = now;
  if (m_terminal) {
    // Carriage return and clear to the end of the line: the bar is redrawn in place.
    m_write("\r" + Line(done, Rate()) + "\x1b[K");
    m_barShown = true;
  } else {
    m_write(Line(done, Rate()) + "\n");
  }
}

void CaptureProgress::Finish(int64_t done, const std::string& summary) {
  const double elapsed = m_clock() - m_start;
  if (m_terminal && m_barShown) m_write("\r" + Line(done, Rate()) + "\x1b[K\n");
  char text[96];
  std::snprintf(text, sizeof text, " (%lld frames in %s, %.2f fps)",
                static_cast<long long>(done), FormatDuration(elapsed).c_str(),
                elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0);
  m_write(summary + text + "\n");
}
