#pragma once
// For the benchmarks of the demo's own work per frame: a recording device that keeps nothing
// of what a frame sends (draws, constants, bindings, states), so that thousands of frames do
// not pile up records and only the demo's and the services' own work is timed, and a count of
// the program's heap allocations (bench/counted_new.h). Include this in exactly one source file
// of a benchmark program: it replaces the global operator new of that program.
#include <filesystem>
#include <memory>
#include <string>

#include "app/engine.h"
#include "bench/counted_new.h"
#include "common/system.h"
#include "graphics/font_service.h"
#include "graphics/primitive_service.h"
#include "graphics/shader_service.h"
#include "graphics/sprite_service.h"
#include "graphics/texture_service.h"
#include "graphics/vertex_service.h"
#include "platform/debug_output.h"
#include "platform/gpu_fake_device.h"
#include "tests/support/stub_graphics.h"

namespace bench_support {

class QuietDevice : public gpu::FakeDevice {
 public:
  explicit QuietDevice(const gpu::PresentParameters& params) : gpu::FakeDevice(params) {
    SetRecordsBufferLocks(false);
  }
  gpu::Result DrawIndexedPrimitive(gpu::PrimitiveType, int32_t, uint32_t, uint32_t, uint32_t,
                                   uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result DrawPrimitive(gpu::PrimitiveType, uint32_t, uint32_t) override { return gpu::kOk; }
  gpu::Result SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result SetStreamSource(uint32_t, gpu::VertexBuffer*, uint32_t, uint32_t) override {
    return gpu::kOk;
  }
  gpu::Result SetIndices(gpu::IndexBuffer*) override { return gpu::kOk; }
  gpu::Result SetTexture(uint32_t, gpu::Texture*) override { return gpu::kOk; }
  gpu::Result SetRenderState(gpu::RenderState, uint32_t) override { return gpu::kOk; }
  gpu::Result SetVertexDeclaration(gpu::VertexDeclaration*) override { return gpu::kOk; }
  gpu::Result SetVertexShader(gpu::VertexShader*) override { return gpu::kOk; }
  gpu::Result SetPixelShader(gpu::PixelShader*) override { return gpu::kOk; }
};

// The engine on a quiet 1280 x 720 device with the services a demo frame uses and the camera
// matrices from a stub, run from the staged tree (or PLUME_RUN_DIR) so the shader files are
// found. farPlane > 0 replaces the stub camera's far plane before the services start.
class QuietEngine {
 public:
  explicit QuietEngine(double farPlane = 0) {
    if (!std::filesystem::exists("engine/shaders/d3d9/Basic3D.vs"))
      if (const char* run = std::getenv("PLUME_RUN_DIR")) std::filesystem::current_path(run);
    platform::SetDebugOutputHook([](const std::string&) {});
    gpu::PresentParameters params;
    params.backBufferWidth = 1280;
    params.backBufferHeight = 720;
    device = std::make_unique<QuietDevice>(params);
    g_engine = &slot;
    slot = std::make_unique<Engine>();
    auto stub = std::make_unique<test_support::StubGraphics>();
    if (farPlane > 0) stub->camera.farPlane = farPlane;
    slot->m_graphics = std::move(stub);
    slot->m_texture = std::make_unique<CTextureD3D9>();
    slot->m_shader = std::make_unique<CShaderD3D9>();
    slot->m_sprite = std::make_unique<CSpriteD3D9>();
    slot->m_vertex = std::make_unique<CVertex>();
    slot->m_primitive = std::make_unique<CPrimitive>();
    auto* window = const_cast<WindowState*>(slot->m_system->GetWindowState());
    window->clientWidth = 1280;
    window->clientHeight = 720;
    ok = slot->m_texture->Init(device.get(), false) && slot->m_shader->Init(device.get(), true) &&
         slot->m_sprite->Init(device.get()) && slot->m_vertex->Init(device.get()) &&
         slot->m_primitive->Init(device.get()) && slot->m_font->Init() &&
         gpu::Succeeded(device->BeginScene());
  }
  ~QuietEngine() {
    slot.reset();
    g_engine = nullptr;
    device.reset();
    platform::SetDebugOutputHook(nullptr);
  }
  QuietEngine(const QuietEngine&) = delete;
  QuietEngine& operator=(const QuietEngine&) = delete;

  bool ok = false;
  std::unique_ptr<QuietDevice> device;
  std::unique_ptr<Engine> slot;
};

}  // namespace bench_support
