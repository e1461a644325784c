#pragma once
// An engine in its slot, with a graphics service that only counts, for tests of the per-frame
// rules that need no window.
#include <gtest/gtest.h>

#include "app/engine.h"
#include "support/stub_graphics.h"

using CountingGraphics = test_support::StubGraphics;

class EngineFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    auto graphics = std::make_unique<CountingGraphics>();
    graphics->timesFrames = true;
    m_graphics = graphics.get();
    m_slot->m_graphics = std::move(graphics);
    while (g_closeRequests.load() > 0) g_closeRequests.fetch_sub(1);
  }
  void TearDown() override {
    m_slot.reset();
    g_engine = nullptr;
  }
  CSystem& System() { return static_cast<CSystem&>(*m_slot->m_system); }

  std::unique_ptr<Engine> m_slot;
  CountingGraphics* m_graphics = nullptr;
};
