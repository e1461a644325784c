#pragma once
// The texture service: every texture of the program, by id, each held twice (a device
// texture that draws and a system-memory copy it is refreshed from, so a device reset
// restores every texture without going back to its source). Id 0 is the built-in 16 x 16
// test pattern that every empty handle reads as.
#include <cstdint>
#include <string>
#include <vector>

#include "common/resource_handle.h"
#include "graphics/graphics_services.h"
#include "platform/gpu_device.h"

struct Image;

// A rectangle of texels: left, top, width, height.
struct TexelRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

class ITexture {
 public:
  virtual ~ITexture() = default;
  virtual bool Init(gpu::Device* device, bool canAutoGenMipmap) = 0;
  virtual void Release(uint32_t id) = 0;
  virtual void OnLostDevice() = 0;
  virtual bool OnResetDevice(gpu::Device* device, bool canAutoGenMipmap) = 0;
  virtual TextureHandle CreateFromImage(const Image& image) = 0;
  // formatNumber: 0 A8R8G8B8, 1 A8, 2 R32F, 3 V8U8. Every byte starts at 0.
  virtual TextureHandle CreateEmpty(int width, int height, int formatNumber) = 0;
  virtual TextureHandle CreateFilled(int width, int height, uint32_t color) = 0;
  virtual uint32_t GetWidth(uint32_t id) const = 0;
  virtual uint32_t GetHeight(uint32_t id) const = 0;
  virtual gpu::Format GetFormat(uint32_t id) const = 0;
  // stage 0..3, or gpu::kVertexTextureSampler0 for vertex-shader sampling.
  virtual void Bind(uint32_t id, uint32_t stage) = 0;
  // A8 textures only: gray holds 17-level values (0..16), rows of rect.width values followed
  // by rowSkip unused bytes.
  virtual bool WriteGlyph(uint32_t id, const TexelRect& rect, const uint8_t* gray,
                          int rowSkip) = 0;
  // R32F textures only, exactly width x height values.
  virtual bool WriteFloats(uint32_t id, const std::vector<float>& values) = 0;
  // A8R8G8B8 textures of exactly the image's size only.
  virtual bool WriteImage(uint32_t id, const Image& image) = 0;
  // A8R8G8B8 textures only.
  virtual bool Fill(uint32_t id, uint32_t color) = 0;
};

// Engine API on the texture service.
namespace Texture {
TextureHandle FromImage(const Image& image);
TextureHandle FromFile(const std::wstring& path);
TextureHandle CreateFloat(int width, int height);
TextureHandle CreateSolid(uint32_t color);
// A height field for vertex shaders: a float texture of the red channel (0..1) when the
// device samples float textures in vertex shaders, else the image as it is.
TextureHandle ForVertexShader(const std::wstring& path);
TextureHandle ForVertexShader(const Image& image);
}  // namespace Texture
