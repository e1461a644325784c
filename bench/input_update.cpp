// CInput::Update with four pads and four joysticks connected (SDL's virtual devices), with and
// without a window whose pens are listened for, and the heap allocations it makes per frame,
// both through operator new and through SDL's allocator (expected: none).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/counted_new.h"
#include "devices/input.h"
#include "platform/game_devices.h"
#include "platform/window.h"

namespace {

void* CountedMalloc(size_t n) {
  bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}
void* CountedCalloc(size_t n, size_t size) {
  bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::calloc(n, size);
}
void* CountedRealloc(void* p, size_t n) {
  bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, n);
}
void CountedFree(void* p) { std::free(p); }

// SDL must allocate through the counters from its first allocation on.
const bool g_sdlCounted =
    SDL_SetMemoryFunctions(CountedMalloc, CountedCalloc, CountedRealloc, CountedFree) == 0;

struct QuietSource : InputSource {
  bool IsWindowActive() const override { return true; }
  bool IsCursorOverWindow() const override { return true; }
  void GetKeyboardState(uint8_t out[256]) const override { std::memset(out, 0, 256); }
  Point GetCursorClientPos() const override { return {}; }
};

SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons) {
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = static_cast<Uint16>(type);
  d.naxes = static_cast<Uint16>(axes);
  d.nbuttons = static_cast<Uint16>(buttons);
  int index = SDL_JoystickAttachVirtualEx(&d);
  return index >= 0 ? SDL_JoystickOpen(index) : nullptr;
}

}  // namespace

namespace {

// With `window`, the service also listens for pens over it (the display's X Input 2), so
// each update also looks for pen packets; run under a display to include that.
void BM_InputUpdateFourPadsFourJoysticks(benchmark::State& state) {
  const bool withPen = state.range(0) != 0;
  std::unique_ptr<platform::Window> window;
  if (withPen) {
    if (!std::getenv("DISPLAY") || !platform::InitVideo()) {
      state.SkipWithError("no display for the pen");
      return;
    }
    platform::WindowDesc desc;
    desc.title = L"Plume input benchmark";
    desc.opengl = false;
    desc.visible = true;
    window = platform::Window::Create(desc);
  }
  if (!g_sdlCounted || !platform::OpenGameDevices()) {
    state.SkipWithError("no SDL controller subsystem");
    return;
  }
  std::vector<SDL_Joystick*> devices;
  for (int i = 0; i < 4; ++i)
    devices.push_back(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                             SDL_CONTROLLER_BUTTON_MAX));
  for (int i = 0; i < 4; ++i) devices.push_back(Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 6, 16));
  SDL_JoystickUpdate();
  QuietSource source;
  auto input = std::make_unique<CInput>();
  input->SetSource(&source);
  input->Init(window.get());
  for (int i = 0; i < 4; ++i) {
    if (!input->IsPadConnected(i) || !input->GetJoystick(i)->connected) {
      state.SkipWithError("virtual devices not found");
      return;
    }
  }
  for (SDL_Joystick* j : devices) SDL_JoystickSetVirtualAxis(j, 0, 12345);
  SDL_JoystickUpdate();
  long before = bench_support::Allocations();
  for (auto _ : state) {
    input->Update();
    benchmark::DoNotOptimize(input->GetPadThumb(3, 0));
  }
  state.counters["allocations_per_update"] =
      static_cast<double>(bench_support::Allocations() - before) / static_cast<double>(state.iterations());
  input.reset();
  for (SDL_Joystick* j : devices) {
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  platform::CloseGameDevices();
  window.reset();
}
BENCHMARK(BM_InputUpdateFourPadsFourJoysticks)->ArgName("pen")->Arg(0)->Arg(1);

}  // namespace
