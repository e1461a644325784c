#pragma once
// The shader service: the engine's fixed set of vertex shaders 1..11 and pixel shaders 1..15,
// loaded once from engine/shaders/d3d9/ and kept in memory so a device reset rebuilds them
// without touching the files; selection by number and constants from doubles.
#include <cstdint>

#include "graphics/graphics_services.h"

class IShader {
 public:
  virtual ~IShader() = default;
  virtual bool Init(gpu::Device* device, bool shaderModel3) = 0;
  // Number 0 selects no shader. Always true.
  virtual bool SetVertexShader(int number) = 0;
  virtual bool SetPixelShader(int number) = 0;
  // values: count four-component vectors, converted to floats.
  virtual void SetVSConstants(uint32_t startRegister, const double* values, uint32_t count) = 0;
  virtual void SetPSConstants(uint32_t startRegister, const double* values, uint32_t count) = 0;
  virtual void SetVSBoolConstants(uint32_t startRegister, const int32_t* values,
                                  uint32_t count) = 0;
  virtual void SetPSBoolConstants(uint32_t startRegister, const int32_t* values,
                                  uint32_t count) = 0;
  // Does nothing; kept so the service's operations keep their places.
  virtual bool Reserved() = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device, bool shaderModel3) = 0;
};
