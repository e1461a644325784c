#pragma once
// A graphics service without a device, for tests and benchmarks of the services around it:
// it hands out the matrices and camera it holds and counts the frames it is asked for.
#include "app/engine.h"
#include "graphics/graphics.h"

namespace test_support {

class StubGraphics : public IGraphics {
 public:
  Mat4 viewProjection, billboard;
  Camera camera;
  int vertexTextureFormat = 0;
  int beginScenes = 0, endScenes = 0;
  // When set, EndScene closes the frame's timing as the real service does.
  bool timesFrames = false;

  bool Init(platform::Window*, int, int, int, bool, bool) override { return true; }
  bool BeginScene() override {
    ++beginScenes;
    return true;
  }
  bool EndScene() override {
    ++endScenes;
    if (timesFrames) GetEngine().m_system->EndFrameTiming();
    return true;
  }
  bool Reset() override { return true; }
  void SetBackground(uint32_t) override {}
  void ResizeBuffer(int, int) override {}
  const Mat4* GetViewProjectionMatrix() const override { return &viewProjection; }
  const Mat4* GetBillboardMatrix() const override { return &billboard; }
  void SetCamera(const Camera& c) override { camera = c; }
  const Camera* GetCamera() const override { return &camera; }
  void SetDepthState(bool, bool) override {}
  void SetColorWrite(bool) override {}
  void SetCullBackFaces(bool) override {}
  void SetAlphaToCoverage(bool) override {}
  int GetVertexTextureFormat() const override { return vertexTextureFormat; }
};

}  // namespace test_support
