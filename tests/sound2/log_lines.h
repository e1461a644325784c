/*
 * A debug output hook appends lines to a mutex-guarded list; Get copies it under the lock, and Has
 * searches such a copy for an exactly equal line.
 */
#pragma once
// Collects the engine's log lines while it lives.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"

class LogLines {
 public:
  LogLines() {
    platform::SetDebugOutputHook([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(line);
    });
  }
  // The hook's lambda holds this, so leaving it set would let later lines reach a destroyed list.
  ~LogLines() { platform::SetDebugOutputHook(nullptr); }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  bool Has(const std::string& line) {
    auto lines = Get();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};
