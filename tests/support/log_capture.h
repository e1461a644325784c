#pragma once
// The engine's log as a test sees it. LogCapture takes every line the engine writes (UTF-8,
// each ending in its line feed, as the debugger output would get it) for as long as it lives;
// QuietLog only keeps the lines off the test's output (benchmarks and drawing tests that run
// many frames). Both hook the one debug output, so only one may live at a time.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"

namespace test_support {

class LogCapture {
 public:
  LogCapture() {
    platform::SetDebugOutputHook([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(line);
    });
  }
  ~LogCapture() { platform::SetDebugOutputHook(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far, as written (with its line feed).
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  // Every line so far without its line feed.
  std::vector<std::string> TrimmedLines() const {
    std::vector<std::string> lines = Lines();
    for (std::string& l : lines)
      while (!l.empty() && l.back() == '\n') l.pop_back();
    return lines;
  }
  // Whether a line equal to this one (line feed included) was written.
  bool Contains(const std::string& line) const {
    const std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  size_t CountContaining(const std::string& text) const {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  size_t CountStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

class QuietLog {
 public:
  QuietLog() { platform::SetDebugOutputHook([](const std::string&) {}); }
  ~QuietLog() { platform::SetDebugOutputHook(nullptr); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
};

}  // namespace test_support
