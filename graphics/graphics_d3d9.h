#pragma once
#include "graphics/graphics.h"

// UNFINISHED: no device yet. Frames are paced at about 60 per second so the frame loop
// behaves like one that waits for the display; nothing is drawn.
class CGraphicsD3D9 : public IGraphics {
 public:
  bool Init(platform::Window*, int width, int height, int, bool, bool) override;
  bool BeginScene() override { return true; }
  bool EndScene() override;
  bool Reset() override { return true; }
  void SetBackground(uint32_t color) override { m_background = color; }
  void ResizeBuffer(int, int) override {}
  const Mat4* GetViewProjectionMatrix() const override { return &m_viewProjection; }
  const Mat4* GetBillboardMatrix() const override { return &m_billboard; }
  void SetCamera(const Camera& camera) override { m_camera = camera; }
  const Camera* GetCamera() const override { return &m_camera; }
  void SetDepthState(bool, bool) override {}
  void SetAlphaToCoverage(bool) override {}
  int GetVertexTextureFormat() const override { return 0; }

 private:
  uint32_t m_background = 0xFF112233;
  Camera m_camera;
  Mat4 m_viewProjection, m_billboard;
};
