#pragma once
// An engine in its slot, with a graphics service that only counts, for tests of the per-frame
// rules that need no window.
#include <gtest/gtest.h>

#include "app/engine.h"

class CountingGraphics : public IGraphics {
 public:
  int beginScenes = 0, endScenes = 0;
  bool Init(platform::Window*, int, int, int, bool, bool) override { return true; }
  bool BeginScene() override {
    ++beginScenes;
    return true;
  }
  bool EndScene() override {
    ++endScenes;
    GetEngine().m_system->EndFrameTiming();
    return true;
  }
  bool Reset() override { return true; }
  void SetBackground(uint32_t) override {}
  void ResizeBuffer(int, int) override {}
  const Mat4* GetViewProjectionMatrix() const override { return &m_m; }
  const Mat4* GetBillboardMatrix() const override { return &m_m; }
  void SetCamera(const Camera&) override {}
  const Camera* GetCamera() const override { return &m_camera; }
  void SetDepthState(bool, bool) override {}
  void SetAlphaToCoverage(bool) override {}
  int GetVertexTextureFormat() const override { return 0; }

 private:
  Mat4 m_m;
  Camera m_camera;
};

class EngineFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    auto graphics = std::make_unique<CountingGraphics>();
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
