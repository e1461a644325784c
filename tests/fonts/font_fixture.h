#pragma once
// An engine in its slot whose font service has been started from the staged engine/fonts
// folder, with the log captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/engine.h"
#include "graphics/font_service.h"
#include "support/log_capture.h"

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

  test_support::LogCapture m_log;
  std::unique_ptr<Engine> m_slot;
  CFont* m_fonts = nullptr;
};
