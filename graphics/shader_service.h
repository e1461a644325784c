#pragma once
// The shader service on the device: the numbered vertex and pixel programs loaded from the
// staged shader folder, kept as bytes so a reset recreates them without reading files again,
// and the register uploads that go with them.
#include <array>
#include <vector>

#include "graphics/shader.h"
#include "platform/gpu_device.h"

class CShaderD3D9 : public IShader {
 public:
  static constexpr int kVertexShaders = 12;  // 0 stays empty
  static constexpr int kPixelShaders = 16;   // 0 stays empty

  ~CShaderD3D9() override;

  bool Init(gpu::Device* device, bool shaderModel3) override;
  bool SetVertexShader(int number) override;
  bool SetPixelShader(int number) override;
  void SetVSConstants(uint32_t startRegister, const double* values, uint32_t count) override;
  void SetPSConstants(uint32_t startRegister, const double* values, uint32_t count) override;
  void SetVSBoolConstants(uint32_t startRegister, const int32_t* values,
                          uint32_t count) override;
  void SetPSBoolConstants(uint32_t startRegister, const int32_t* values,
                          uint32_t count) override;
  bool Reserved() override { return true; }
  void OnLostDevice() override;
  bool OnResetDevice(gpu::Device* device, bool shaderModel3) override;

  int GetCurrentVertexShader() const { return m_currentVertex; }
  int GetCurrentPixelShader() const { return m_currentPixel; }

  // The files, by number (index 0 unused). Pixel shader 3 depends on the shader model.
  static const wchar_t* VertexShaderPath(int number);
  static const wchar_t* PixelShaderPath(int number, bool shaderModel3);

 private:
  void ReleaseShaders();

  gpu::Device* m_device = nullptr;
  int m_currentVertex = 13;  // matches no shader, so the first selection reaches the device
  int m_currentPixel = 17;
  std::array<gpu::VertexShader*, kVertexShaders> m_vertexShaders{};
  std::array<gpu::PixelShader*, kPixelShaders> m_pixelShaders{};
  std::array<std::vector<uint8_t>, kVertexShaders> m_vertexBytes;
  std::array<std::vector<uint8_t>, kPixelShaders> m_pixelBytes;
};
