#pragma once
// The graphics device service on gpu::Device. Start-up probes the adapter (device kind, depth
// format, multisampling, filtering, vertex-texture format) through gpu::Driver, creates the
// device with fixed fallback orders and starts the texture, shader, sprite, mesh and primitive
// services on it. A reset (new back-buffer size or a lost device) runs in two halves: the
// main thread has every service drop and rebuild its device objects, the window thread resets
// the device itself (request code 7).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "platform/gpu_device.h"

struct Image;

class CGraphicsD3D9 : public IGraphics {
 public:
  // Loads the graphics runtime for a window; null when it cannot be loaded.
  using DriverFactory = std::function<std::unique_ptr<gpu::Driver>(platform::Window*)>;
  // Makes the texture, shader and sprite services into the engine's slots (tests put their
  // own there).
  using ServiceMaker = std::function<void()>;

  CGraphicsD3D9();
  explicit CGraphicsD3D9(DriverFactory driverFactory, ServiceMaker serviceMaker = nullptr);
  ~CGraphicsD3D9() override;

  bool Init(platform::Window* window, int width, int height, int multiSampleCount,
            bool needStencil, bool windowed) override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Reset() override;
  void SetBackground(uint32_t color) override { m_background = color; }
  void ResizeBuffer(int width, int height) override;
  const Mat4* GetViewProjectionMatrix() const override { return &m_viewProjection; }
  const Mat4* GetBillboardMatrix() const override { return &m_billboard; }
  void SetCamera(const Camera& camera) override;
  const Camera* GetCamera() const override { return &m_camera; }
  void SetDepthState(bool writeEnable, bool testEnable) override;
  void SetColorWrite(bool enable) override;
  void SetCullBackFaces(bool enable) override;
  void SetAlphaToCoverage(bool enable) override;
  void BeginLayer(int divisor) override;
  void EndLayer(const std::vector<PictureArea>* region) override;
  int GetVertexTextureFormat() const override;

  // Main-thread half of a reset.
  bool ResetDevice();
  void ApplyDefaultStates();
  void UpdateMatrices();

  bool CaptureBackBuffer(Image* image) override;

  // For tests and tools.
  gpu::Device* GetDevice() const { return m_device.get(); }
  gpu::DeviceType GetDeviceType() const { return m_deviceType; }
  uint32_t GetVendorId() const { return m_vendorId; }
  int GetBackBufferWidth() const { return static_cast<int>(m_width); }
  int GetBackBufferHeight() const { return static_cast<int>(m_height); }
  gpu::MultiSample GetMultiSampleType() const { return m_multiSampleType; }
  uint32_t GetMultiSampleQuality() const { return m_multiSampleQuality; }
  gpu::Format GetDepthStencilFormat() const { return m_depthStencilFormat; }
  uint32_t GetMaxAnisotropy() const { return m_maxAnisotropy; }
  uint32_t GetMinFilter() const { return m_filter; }
  bool IsWindowed() const { return m_windowed; }
  bool IsResizePending() const { return m_resizePending; }
  bool CanAutoGenMipmap() const { return m_canAutoGenMipmap; }
  bool HasShaderModel3() const { return m_shaderModel3; }
  uint32_t GetBackground() const { return m_background; }
  // The lost-device loop waits with this (milliseconds); tests make it instant.
  void SetSleepForTest(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }

 private:
  gpu::PresentParameters MakePresentParameters() const;
  void ReleaseSurfaces();
  void AcquireSurfaces();
  bool StartServices();

  DriverFactory m_driverFactory;
  ServiceMaker m_serviceMaker;
  std::function<void(int)> m_sleep;

  platform::Window* m_window = nullptr;
  std::unique_ptr<gpu::Driver> m_driver;  // the loaded runtime and its adapter queries
  std::unique_ptr<gpu::Device> m_device;
  gpu::DeviceType m_deviceType = gpu::DeviceType::Hardware;
  uint32_t m_vendorId = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  std::vector<gpu::Rect> m_layerRects;  // EndLayer's region in pixels, kept between frames
  gpu::MultiSample m_multiSampleType = gpu::MultiSample::None;
  uint32_t m_multiSampleQuality = 0;
  gpu::Format m_adapterFormat = gpu::Format::X8R8G8B8;
  uint32_t m_maxAnisotropy = 0;
  uint32_t m_filter = 0;
  uint32_t m_background = 0xFF112233;
  gpu::Format m_depthStencilFormat = gpu::Format::Unknown;
  bool m_windowed = true;
  bool m_needStencil = false;
  bool m_resizePending = false;
  bool m_canAutoGenMipmap = false;
  bool m_shaderModel3 = false;
  gpu::Format m_vertexTextureFormat = gpu::Format::Unknown;
  Camera m_camera;
  Mat4 m_viewProjection;
  Mat4 m_billboard;
  gpu::Surface* m_renderTarget = nullptr;
  gpu::Surface* m_depthStencil = nullptr;
  bool m_depthWrite = true;
  bool m_depthTest = true;
  bool m_colorWrite = true;
  bool m_cullBackFaces = false;
  bool m_alphaToCoverage = false;
  bool m_layerOpen = false;
};
