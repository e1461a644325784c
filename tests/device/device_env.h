/*
 * Gives device tests one way to get a device, whichever kind they run on. MakeDevice returns a
 * holder in every case: either its device is set, or the device is null and skip says why.
 * SKIP_WITHOUT turns that second case into a skipped test, so it has to run before the device is
 * used.
 */
#pragma once
// Makes either device for tests: the fake one, or the GL one on a hidden window of its own
// (skipped without a display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gpu_device.h"
#include "platform/gpu_fake_device.h"
#include "platform/window.h"

enum class DeviceKind { Fake, Gl };

inline std::string KindName(const testing::TestParamInfo<DeviceKind>& info) {
  return info.param == DeviceKind::Fake ? "Fake" : "Gl";
}

// One device with what it stands on. The GL device needs its window and driver to outlive it.
struct DeviceUnderTest {
  std::unique_ptr<platform::Window> window;
  std::unique_ptr<gpu::Driver> driver;
  std::unique_ptr<gpu::Device> device;
  std::string skip;  // why there is no device

  // Takes things down from the top: device, driver, window. The explicit order holds even if the
  // fields are rearranged.
  ~DeviceUnderTest() {
    device.reset();
    driver.reset();
    window.reset();
  }
};

// The small size keeps read-backs cheap, the depth format has stencil bits for tests that clear
// stencil, and the immediate interval keeps Present from waiting for the display's refresh.
inline gpu::PresentParameters SmallParams(uint32_t w = 32, uint32_t h = 16,
                                          gpu::MultiSample ms = gpu::MultiSample::None) {
  gpu::PresentParameters pp;
  pp.backBufferWidth = w;
  pp.backBufferHeight = h;
  pp.multiSampleType = ms;
  pp.autoDepthStencilFormat = gpu::Format::D24S8;
  pp.presentationInterval = gpu::kPresentIntervalImmediate;
  return pp;
}

// The parameters are taken by value because the GL path writes its own window into them and passes
// their address to CreateDevice.
inline std::unique_ptr<DeviceUnderTest> MakeDevice(DeviceKind kind,
                                                   gpu::PresentParameters pp = SmallParams()) {
  auto dut = std::make_unique<DeviceUnderTest>();
  if (kind == DeviceKind::Fake) {
    dut->device = std::make_unique<gpu::FakeDevice>(pp);
    return dut;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    dut->skip = "needs an X display";
    return dut;
  }
  // Being static, this runs once per process and keeps its result. A failure is remembered too, so
  // later GL tests skip without trying again.
  static bool videoUp = platform::InitVideo();
  if (!videoUp) {
    dut->skip = "no video";
    return dut;
  }
  platform::WindowDesc desc;
  desc.title = L"gpu test";
  desc.width = static_cast<int>(pp.backBufferWidth);
  desc.height = static_cast<int>(pp.backBufferHeight);
  desc.style = platform::WindowStyle::Fixed;
  dut->window = platform::Window::Create(desc);
  if (!dut->window) {
    dut->skip = "no window";
    return dut;
  }
  dut->driver = gpu::CreateGlDriver(dut->window.get());
  if (!dut->driver) {
    dut->skip = "no GL library";
    return dut;
  }
  gpu::Caps caps;
  // Falls back to the reference type when the driver reports no hardware caps.
  gpu::DeviceType type =
      gpu::Failed(dut->driver->GetDeviceCaps(0, gpu::DeviceType::Hardware, &caps))
          ? gpu::DeviceType::Reference
          : gpu::DeviceType::Hardware;
  pp.deviceWindow = dut->window.get();
  if (gpu::Failed(dut->driver->CreateDevice(0, type, dut->window.get(), 0, &pp, &dut->device)))
    dut->skip = "no GL device";
  return dut;
}

// GTEST_SKIP returns from the function it stands in, so use this directly in a test body or SetUp,
// not in a helper that returns a value.
#define SKIP_WITHOUT(dut)                        \
  do {                                           \
    if (!(dut)->device) GTEST_SKIP() << (dut)->skip; \
  } while (0)
