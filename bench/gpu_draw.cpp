// Per-draw overhead of the GL device: draw calls per second with a trivial pixel shader when
// the state around them is unchanged (the device must skip the repeats), when the shader and
// texture change at every draw, and whole empty frames (clear, present) per second.
// Needs an X display (run under xvfb-run); without one every benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/gpu_device.h"
#include "platform/gpu_shader_file.h"
#include "platform/window.h"

using namespace gpu;

namespace {

struct Vertex {
  float x, y, z, rhw;
  uint32_t color, color2;
  float u, v;
};

const char* kPixel = R"(#version 330 core
in vec4 v_color0;
in vec4 v_tex0;
uniform sampler2D s0;
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(s0, v_tex0.xy) * v_color0; }
)";

// One device with a quad to draw, two shaders and two textures to switch between.
struct Rig {
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<Driver> driver;
  std::unique_ptr<Device> device;
  VertexDeclaration* decl = nullptr;
  VertexBuffer* vb = nullptr;
  IndexBuffer* ib = nullptr;
  PixelShader* ps[2] = {};
  Texture* tex[2] = {};
  Texture* staging = nullptr;

  bool Open() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !platform::InitVideo()) return false;
    platform::WindowDesc desc;
    desc.title = L"gpu bench";
    desc.width = 256;
    desc.height = 256;
    window = platform::Window::Create(desc);
    if (!window) return false;
    driver = CreateGlDriver(window.get());
    if (!driver) return false;
    PresentParameters pp;
    pp.backBufferWidth = 256;
    pp.backBufferHeight = 256;
    pp.presentationInterval = kPresentIntervalImmediate;
    Caps caps;
    DeviceType type = Failed(driver->GetDeviceCaps(0, DeviceType::Hardware, &caps))
                          ? DeviceType::Reference
                          : DeviceType::Hardware;
    if (Failed(driver->CreateDevice(0, type, window.get(), 0, &pp, &device))) return false;
    Device& d = *device;
    const VertexElement elements[] = {{0, 0, DeclType::Float4, DeclUsage::PositionT, 0},
                                      {0, 16, DeclType::Color, DeclUsage::Color, 0},
                                      {0, 20, DeclType::Color, DeclUsage::Color, 1},
                                      {0, 24, DeclType::Float2, DeclUsage::TexCoord, 0}};
    d.CreateVertexDeclaration(elements, 4, &decl);
    d.CreateVertexBuffer(4 * sizeof(Vertex), kUsageDynamic | kUsageWriteOnly, Pool::Default, &vb);
    d.CreateIndexBuffer(12, kUsageDynamic | kUsageWriteOnly, Format::Index16, Pool::Default, &ib);
    void* p = nullptr;
    vb->Lock(0, 0, &p, kLockDiscard);
    const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                            {0, 4, 0, 1, 0xFFFFFFFF, 0, 0, 1},
                            {4, 0, 0, 1, 0xFFFFFFFF, 0, 1, 0},
                            {4, 4, 0, 1, 0xFFFFFFFF, 0, 1, 1}};
    std::memcpy(p, quad, sizeof quad);
    vb->Unlock();
    ib->Lock(0, 0, &p, kLockDiscard);
    const uint16_t idx[6] = {0, 2, 1, 3, 1, 2};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    std::string file = MakeShaderFile(ShaderStage::Pixel, kPixel);
    std::string other = MakeShaderFile(ShaderStage::Pixel, std::string(kPixel) + "\n// second\n");
    d.CreatePixelShader(file.data(), file.size(), &ps[0]);
    d.CreatePixelShader(other.data(), other.size(), &ps[1]);
    d.CreateTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::SystemMem, &staging);
    for (Texture*& t : tex) {
      d.CreateTexture(4, 4, 1, kUsageDynamic, Format::A8R8G8B8, Pool::Default, &t);
      staging->AddDirtyRect(nullptr);
      d.UpdateTexture(staging, t);
    }
    d.SetVertexDeclaration(decl);
    d.SetStreamSource(0, vb, 0, sizeof(Vertex));
    d.SetIndices(ib);
    d.SetRenderState(RenderState::CullMode, kCullNone);
    return decl && vb && ib && ps[0] && ps[1] && tex[0] && tex[1];
  }
  ~Rig() {
    for (Object* o : {static_cast<Object*>(decl), static_cast<Object*>(vb), static_cast<Object*>(ib),
                      static_cast<Object*>(ps[0]), static_cast<Object*>(ps[1]),
                      static_cast<Object*>(tex[0]), static_cast<Object*>(tex[1]),
                      static_cast<Object*>(staging)})
      if (o) o->Release();
    device.reset();
    driver.reset();
    window.reset();
  }
};

Rig* TheRig() {
  static std::unique_ptr<Rig> rig = [] {
    auto r = std::make_unique<Rig>();
    if (!r->Open()) r.reset();
    return r;
  }();
  return rig.get();
}

// Draws in frames of 256 so the GL queue stays bounded; the present is part of the cost.
template <class PerDraw>
void DrawLoop(benchmark::State& state, PerDraw perDraw) {
  Rig* rig = TheRig();
  if (!rig) {
    state.SkipWithError("no X display or GL device");
    return;
  }
  Device& d = *rig->device;
  d.BeginScene();
  int n = 0;
  const float constant[4] = {1, 1, 1, 1};
  for (auto _ : state) {
    perDraw(d, *rig, n);
    d.SetPixelShaderConstantF(0, constant, 1);
    d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2);
    if (++n % 256 == 0) {
      d.EndScene();
      d.Present();
      d.BeginScene();
    }
  }
  d.EndScene();
  d.Present();
  state.SetItemsProcessed(state.iterations());
}

void BM_DrawUnchangedState(benchmark::State& state) {
  DrawLoop(state, [](Device& d, Rig& r, int) {
    // The same values every time, as callers that do not cache their own state send them.
    d.SetPixelShader(r.ps[0]);
    d.SetTexture(0, r.tex[0]);
    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetSamplerState(0, SamplerState::MinFilter, kFilterLinear);
  });
}
BENCHMARK(BM_DrawUnchangedState);

void BM_DrawSwitchingShaderAndTexture(benchmark::State& state) {
  DrawLoop(state, [](Device& d, Rig& r, int n) {
    d.SetPixelShader(r.ps[n & 1]);
    d.SetTexture(0, r.tex[n & 1]);
    d.SetRenderState(RenderState::AlphaBlendEnable, static_cast<uint32_t>(n & 1));
    d.SetSamplerState(0, SamplerState::MinFilter, (n & 1) ? kFilterLinear : kFilterPoint);
  });
}
BENCHMARK(BM_DrawSwitchingShaderAndTexture);

void BM_EmptyFrame(benchmark::State& state) {
  Rig* rig = TheRig();
  if (!rig) {
    state.SkipWithError("no X display or GL device");
    return;
  }
  Device& d = *rig->device;
  for (auto _ : state) {
    d.Clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF112233, 1.0f, 0);
    d.BeginScene();
    d.EndScene();
    d.Present();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
namespace {

// Empty frames presented with the wait for the display (the engine's setting). On a display
// without a vertical blank (a virtual one) the device paces them by the clock at the refresh
// rate; the frame count per second shows which happened.
void BM_EmptyFrameWaitingForDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !platform::InitVideo()) {
    state.SkipWithError("no X display");
    return;
  }
  platform::WindowDesc desc;
  desc.title = L"gpu bench paced";
  desc.width = 64;
  desc.height = 64;
  auto window = platform::Window::Create(desc);
  auto driver = window ? CreateGlDriver(window.get()) : nullptr;
  std::unique_ptr<Device> device;
  PresentParameters pp;
  pp.backBufferWidth = 64;
  pp.backBufferHeight = 64;
  pp.presentationInterval = kPresentIntervalOne;
  Caps caps;
  DeviceType type = driver && Failed(driver->GetDeviceCaps(0, DeviceType::Hardware, &caps))
                        ? DeviceType::Reference
                        : DeviceType::Hardware;
  if (!driver || Failed(driver->CreateDevice(0, type, window.get(), 0, &pp, &device))) {
    state.SkipWithError("no GL device");
    return;
  }
  for (auto _ : state) {
    device->Clear(kClearTarget, 0xFF112233, 1.0f, 0);
    device->BeginScene();
    device->EndScene();
    device->Present();
  }
  state.SetItemsProcessed(state.iterations());
  device.reset();
}
BENCHMARK(BM_EmptyFrameWaitingForDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

// One kind of state changing at every draw: 0 pixel shader, 1 texture, 2 blending, 3 sampler.
void BM_DrawChangingOneState(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  DrawLoop(state, [kind](Device& d, Rig& r, int n) {
    switch (kind) {
      case 0: d.SetPixelShader(r.ps[n & 1]); break;
      case 1: d.SetTexture(0, r.tex[n & 1]); break;
      case 2: d.SetRenderState(RenderState::AlphaBlendEnable, static_cast<uint32_t>(n & 1)); break;
      default:
        d.SetSamplerState(0, SamplerState::MinFilter, (n & 1) ? kFilterLinear : kFilterPoint);
        break;
    }
  });
}
BENCHMARK(BM_DrawChangingOneState)->DenseRange(0, 3);

}  // namespace
