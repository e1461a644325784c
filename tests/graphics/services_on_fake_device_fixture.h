#pragma once
// An engine in its slot whose graphics services run on the recording fake device, with a
// graphics service that only holds a camera and matrices the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/engine.h"
#include "graphics/primitive_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "graphics/vertex_service.h"
#include "platform/gpu_fake_device.h"
#include "support/log_capture.h"
#include "support/stub_graphics.h"
#include "support/temp_dir.h"

using MatrixGraphics = test_support::StubGraphics;

// Writes an uncompressed 32-bit top-down TGA of 0xAARRGGBB pixels; returns its wide path.
inline std::wstring WriteTga(const std::string& name, uint32_t width, uint32_t height,
                             const std::vector<uint32_t>& pixels) {
  const std::string path = test_support::ProcessTempDir().FileString(name);
  std::ofstream out(path, std::ios::binary);
  const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                              uint8_t(height >> 8), 32, 0x28};
  out.write(reinterpret_cast<const char*>(header), sizeof(header));
  out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * 4));
  return std::wstring(path.begin(), path.end());
}

class GraphicsFixture : public testing::Test {
 protected:
  void SetUp() override {
    gpu::PresentParameters params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    m_device = std::make_unique<gpu::FakeDevice>(params);
    ConfigureDevice(*m_device);
    g_engine = &m_slot;
    m_slot = std::make_unique<Engine>();
    auto graphics = std::make_unique<MatrixGraphics>();
    m_graphics = graphics.get();
    m_slot->m_graphics = std::move(graphics);
    m_slot->m_texture = std::make_unique<CTextureD3D9>();
    m_slot->m_shader = std::make_unique<CShaderD3D9>();
    m_slot->m_sprite = std::make_unique<CSpriteD3D9>();
    m_slot->m_vertex = std::make_unique<CVertex>();
    m_slot->m_primitive = std::make_unique<CPrimitive>();
    ASSERT_TRUE(m_slot->m_texture->Init(m_device.get(), false));
    ASSERT_TRUE(m_slot->m_shader->Init(m_device.get(), true));
    ASSERT_TRUE(m_slot->m_sprite->Init(m_device.get()));
    ASSERT_TRUE(m_slot->m_vertex->Init(m_device.get()));
    ASSERT_TRUE(m_slot->m_primitive->Init(m_device.get()));
    ASSERT_TRUE(gpu::Succeeded(m_device->BeginScene()));
    m_device->ClearCalls();
  }
  void TearDown() override {
    m_slot.reset();
    g_engine = nullptr;
    m_device.reset();
  }
  virtual void ConfigureDevice(gpu::FakeDevice&) {}

  // The whole reset path: every service drops its device objects, the device is reset (it
  // refuses while any device-pool resource is alive) and every service rebuilds.
  bool ResetDevice() {
    LoseDevice();
    return RestoreDevice();
  }
  // The two halves of a reset, for tests of what happens in between.
  void LoseDevice() {
    m_device->EndScene();
    m_slot->m_primitive->OnLostDevice();
    m_slot->m_vertex->OnLostDevice();
    m_slot->m_sprite->OnLostDevice();
    m_slot->m_shader->OnLostDevice();
    m_slot->m_texture->OnLostDevice();
  }
  bool RestoreDevice() {
    if (gpu::Failed(m_device->Reset(m_device->GetPresentParameters()))) return false;
    bool ok = m_slot->m_texture->OnResetDevice(m_device.get(), false) &&
              m_slot->m_shader->OnResetDevice(m_device.get(), true) &&
              m_slot->m_sprite->OnResetDevice(m_device.get()) &&
              m_slot->m_vertex->OnResetDevice(m_device.get()) &&
              m_slot->m_primitive->OnResetDevice(m_device.get());
    m_device->BeginScene();
    return ok;
  }

  CTextureD3D9& Textures() { return static_cast<CTextureD3D9&>(*m_slot->m_texture); }
  CShaderD3D9& Shaders() { return static_cast<CShaderD3D9&>(*m_slot->m_shader); }
  CSpriteD3D9& Sprites() { return static_cast<CSpriteD3D9&>(*m_slot->m_sprite); }
  CVertex& Meshes() { return static_cast<CVertex&>(*m_slot->m_vertex); }
  CPrimitive& Primitives() { return static_cast<CPrimitive&>(*m_slot->m_primitive); }

  // The device texture bound to a stage, as the fake sees it.
  gpu::FakeTexture* Bound(uint32_t stage) {
    return static_cast<gpu::FakeTexture*>(m_device->BoundTexture(stage));
  }
  // The device texture of an id (binds it on stage 3 to find it).
  gpu::FakeTexture* DeviceTexture(uint32_t id) {
    Textures().Bind(id, 3);
    return Bound(3);
  }
  static uint32_t Texel(const gpu::FakeTexture* t, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, t->Bytes().data() + size_t(y) * t->Pitch() + 4 * x, 4);
    return v;
  }

  std::unique_ptr<gpu::FakeDevice> m_device;
  std::unique_ptr<Engine> m_slot;
  MatrixGraphics* m_graphics = nullptr;
};
