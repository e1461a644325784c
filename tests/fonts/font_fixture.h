#pragma once
// An engine in its slot whose font service has been started from the staged engine/fonts
// folder, with the log captured.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/engine.h"
#include "graphics/font_service.h"
#include "platform/debug_output.h"

class LogLines {
 public:
  LogLines() {
    platform::SetDebugOutputHook([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(line);
    });
  }
  ~LogLines() { platform::SetDebugOutputHook(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }
  bool Contains(const std::string& line) {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

class FontFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    m_fonts = static_cast<CFont*>(m_slot->m_font.get());
    ASSERT_TRUE(m_fonts->Init());
    m_log.Clear();
  }
  void TearDown() override {
    m_slot.reset();
    g_engine = nullptr;
  }

  LogLines m_log;
  std::unique_ptr<Engine> m_slot;
  CFont* m_fonts = nullptr;
};
