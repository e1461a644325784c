#pragma once
// Captures the engine's log lines for the lifetime of the object.
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"

class LogCapture {
 public:
  LogCapture() {
    platform::SetDebugOutputHook([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(line);
    });
  }
  ~LogCapture() { platform::SetDebugOutputHook(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};
