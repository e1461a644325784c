#include "app/system.h"

#include <chrono>

#include "app/notifier.h"
#include "app/run_mode.h"
#include "app/splash.h"
#include "audio/recorder.h"
#include "audio/sound.h"
#include "common/engine.h"
#include "common/log.h"
#include "devices/camera_library.h"
#include "devices/clipboard.h"
#include "devices/dialog.h"
#include "devices/drag_drop.h"
#include "devices/input.h"
#include "graphics/font.h"
#include "graphics/graphics.h"
#include "platform/gpu_gl_device.h"
#include "platform/keyboard.h"
#include "platform/text.h"

std::atomic<int32_t> g_closeRequests{0};

namespace {

constexpr wchar_t kDefaultTitle[] = L"Plume Application";

// One instance per title: the start-up stops, and says why in words a person can act on.
bool HeldElsewhere(const std::wstring& title) {
  StartFailureReason() = "another instance with the window title \"" + platform::ToUtf8(title) +
                         "\" is running, and only one may run at a time (its lock: " +
                         platform::InstanceLock::PathOf(title) + ")";
  return false;
}

struct SteadyClock : FrameClock {
  double Counter() override {
    return static_cast<double>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  }
  double CounterFrequency() override {
    using P = std::chrono::steady_clock::period;
    return static_cast<double>(P::den) / static_cast<double>(P::num);
  }
  uint32_t Milliseconds() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
  }
};
SteadyClock g_steadyClock;

}  // namespace

CSystem::CSystem(const TestSwitches& switches) : m_clock(&g_steadyClock), m_switches(switches) {
  double frequency = m_clock->CounterFrequency();
  m_loadFactor = frequency > 0 ? 6000.0 / frequency : 0.0;
}

CSystem::~CSystem() {
  // The window class lives as long as this service once the window was made: the lock
  // named after the title goes with it.
  m_instanceLock.Release();
}

void CSystem::SetClock(FrameClock* clock) {
  m_clock = clock;
  double frequency = m_clock->CounterFrequency();
  m_loadFactor = frequency > 0 ? 6000.0 / frequency : 0.0;
}

bool CSystem::Init() {
  Engine& engine = GetEngine();

  // One instance per title: another process that holds the default title's lock wins.
  m_title = kDefaultTitle;
  if (platform::InstanceLock::IsHeld(m_title)) return HeldElsewhere(m_title);

  // Defaults: the screen size.
  platform::GetScreenSize(m_state.screenWidth, m_state.screenHeight);

  // The configuration file overrides the defaults.
  m_config = ReadConfig("data/config.ini");
  // A size or full screen asked for on the command line replaces the configured one.
  const RunMode& runMode = ProcessRunMode();
  ApplyRunMode(runMode, m_config);
  const SystemConfig& c = m_config;
  m_title = c.title;
  m_state.clientWidth = static_cast<int32_t>(c.width);
  m_state.clientHeight = static_cast<int32_t>(c.height);
  m_state.sizeable = c.sizeable;
  m_state.windowed = c.windowed;
  m_state.systemCursorShown = c.defaultCursor;

  // Sizes beyond what the device can hold stop the start-up.
  if (c.width > 4096 || c.height > 2048) {
    Log::Error(L"ウィンドウサイズの値が大きすぎます。");
    return false;
  }

  // Style, outer size and a centred position.
  m_style = !c.windowed   ? platform::WindowStyle::Popup
            : c.sizeable ? platform::WindowStyle::Sizeable
                         : platform::WindowStyle::Fixed;
  platform::Rect outer =
      platform::AdjustWindowRect({0, 0, m_state.clientWidth, m_state.clientHeight}, m_style);
  m_state.windowWidth = outer.Width();
  m_state.windowHeight = outer.Height();
  m_state.windowX = m_state.windowWidth < m_state.screenWidth
                        ? (m_state.screenWidth - m_state.windowWidth) / 2 : 0;
  m_state.windowY = m_state.windowHeight < m_state.screenHeight
                        ? (m_state.screenHeight - m_state.windowHeight) / 2 : 0;

  // Border metrics, used to turn window sizes into client sizes on a resize.
  platform::FrameMetrics metrics = platform::GetFrameMetrics();
  m_state.frameWidth = c.sizeable ? metrics.frameX : metrics.dlgFrameX;
  m_state.frameHeight = c.sizeable ? metrics.frameY : metrics.dlgFrameY;
  m_state.captionFrameHeight = metrics.caption + m_state.frameHeight;

  // Flags and the user.
  m_state.resizePending = 0;
  m_state.active = 1;
  m_state.cursorOverWindow = 0;
  m_state.cursorOverClient = 0;
  m_state.maximized = 0;
  m_state.minimized = 0;
  m_state.userName = platform::GetUserName();

  // Text input (the input method) stays off: the video start-up switched it off.
  // The request channel to the window thread.
  engine.m_notifier->Init();

  // The window class: on this platform, the lock named after the title.
  if (!m_instanceLock.Acquire(m_title)) return HeldElsewhere(m_title);

  // The main window.
  platform::WindowDesc desc;
  desc.title = m_title;
  desc.width = m_state.clientWidth;
  desc.height = m_state.clientHeight;
  platform::Rect client = platform::AdjustWindowRect({0, 0, 0, 0}, m_style);
  desc.x = m_state.windowX - client.left;
  desc.y = m_state.windowY - client.top;
  desc.style = m_style;
  desc.visible = !c.windowed;  // the full-screen popup is created visible
  desc.acceptFiles = c.dragDrop;
  m_window = platform::Window::Create(desc);
  if (!m_window) return false;
  m_windowCreated = true;
  platform::DisableScreenSaver();
  EnableCameraLibraryOptimizations();
  m_runState = RunState::WindowCreated;

  // Splash, then its fade-in (which returns at once without a splash).
  if (c.showSplash) {
    m_window->Show(false);
    if (!engine.m_splash->Init(true, c.splashImage)) {
      m_window->Show(true);
    } else {
      Log::Info(L"スプラッシュウィンドウを表示しました。");
    }
  } else {
    engine.m_splash->Init(false, L"");
    m_window->Show(true);
  }
  for (int alpha = 3; alpha <= 255; alpha += 6) engine.m_splash->SetAlpha(10, alpha);

  // There is no COM here; nothing can fail.
  // The other services.
  if (!engine.m_recorder->Init()) return false;
  if (!engine.m_clipboard->Init(m_window.get())) return false;
  if (!engine.m_dragDrop->Init(m_window.get(), c.dragDrop)) return false;
  if (!engine.m_dialog->Init(m_window.get())) return false;
  if (!engine.m_input->Init(m_window.get())) return false;

  // Sound, with the fallback service.
  engine.m_sound = MakeSoundService(
      runMode.offlineSound ? SoundService::XAudio2Offline : SoundService::XAudio2, m_switches);
  if (engine.m_sound->Init(m_window.get())) {
    Log::Info(L"XAudio2 を初期化しました。");
  } else {
    Log::Warning(L"XAudio2 が利用できません。代わりに Direct Sound を利用します。");
    engine.m_sound.reset();
    engine.m_sound = MakeSoundService(SoundService::DirectSound, m_switches);
    if (engine.m_sound->Init(m_window.get())) {
      Log::Info(L"Direct Sound を初期化しました。");
    } else {
      Log::Error(L"Direct Sound の初期化に失敗しました。");
      return false;
    }
  }

  // Graphics.
  // Runs that make files present without pacing and smooth their own edges; the device
  // takes both when it is made.
  if (runMode.unpacedPresents) gpu::SetUnpacedPresents(true);
  if (runMode.antialiasing != gpu::OwnAntialiasing::None) {
    gpu::SetOwnAntialiasing(runMode.antialiasing);
  }
  engine.m_graphics = MakeGraphicsService(m_switches);
  if (!engine.m_graphics->Init(m_window.get(), m_state.clientWidth, m_state.clientHeight,
                               static_cast<int>(c.multiSample), true, c.windowed)) {
    return false;
  }
  Log::Info(L"Direct3D 9 を初期化しました。");

  // Fonts.
  if (!engine.m_font->Init()) return false;

  // Every service started.
  m_runState = RunState::Started;
  RefreshWindowState();
  return true;
}

void CSystem::InitCOMMultithreaded() {
  // No apartments on this platform; only the once-per-process bookkeeping remains.
  m_comMultithreaded = true;
}

void CSystem::Exit() { m_runState = RunState::Exiting; }

void CSystem::RequestClose() {
  g_closeRequests.fetch_add(1);
  // The frame in progress is not worth finishing for a program about to close; a run that
  // keeps every frame it draws (stills, capture) finishes it.
  if (!ProcessRunMode().offlineSound) gpu::SetFrameAbandoned(true);
}

void CSystem::Sleep(int milliseconds) { platform::SleepMs(milliseconds); }

bool CSystem::Update() {
  Engine& engine = GetEngine();
  RunState state = m_runState;
  if (state == RunState::Started) {
    engine.m_notifier->Post(kRequestSplashClose);
    platform::SleepMs(250);
    if (m_window) {
      m_window->Show(true);
      m_window->Raise();
    }
    m_runState = state = RunState::Running;
  } else {
    if (state == RunState::Running && !engine.m_graphics->EndScene()) return false;
    if (m_runState == RunState::Exiting) return false;
  }
  BeginFrameTiming();
  if (m_runState == RunState::Running) {
    engine.m_input->Update();
    RefreshWindowState();
  }
  if (!engine.m_graphics->BeginScene()) return false;
  m_state.maximized = 0;
  m_state.minimized = 0;
  if (m_window && m_window->IsMinimized()) {
    m_state.minimized = 1;
    platform::SleepMs(16);
  } else if (m_window && m_window->IsMaximized()) {
    m_state.maximized = 1;
  }
  // Each close request makes exactly one Update return false.
  int32_t pending = g_closeRequests.load();
  while (pending > 0) {
    if (g_closeRequests.compare_exchange_weak(pending, pending - 1)) {
      gpu::SetFrameAbandoned(false);  // a program that goes on draws its next frame
      return false;
    }
  }
  return true;
}

void CSystem::BeginFrameTiming() {
  m_frameStart = m_clock->Counter();
  ++m_frameCount;
  uint32_t now = m_clock->Milliseconds();
  if (now - m_secondStart < 1000u) {
    ++m_framesThisSecond;
  } else {
    m_fps = m_framesThisSecond;
    m_framesThisSecond = 1;
    m_secondStart = now;
  }
}

void CSystem::EndFrameTiming() {
  double t = m_clock->Counter();
  m_workEnd = t;
  if (m_frameCount % 30 == 1) {
    double load = (t - m_frameStart) * m_loadFactor;
    m_load = load > 100.0 ? 100.0 : load;
  }
}

void CSystem::SetTitle(const std::wstring& title) {
  if (m_window) m_window->SetTitle(title);
}

void CSystem::DestroyMainWindow() {
  if (!m_window) {
    Log::Error(L"ウィンドウの破棄に失敗しました。");
    return;
  }
  m_window.reset();
  platform::PostQuit();  // what the window's destruction message does
}

void CSystem::SetCursorPos(int x, int y) {
  if (m_window) m_window->SetCursorPos(x, y);
}

void CSystem::ShowDefaultCursor(bool show) { m_state.systemCursorShown = show; }

void CSystem::SetWindowPos(int x, int y) {
  auto clamp = [](int v, int limit) { return v < -limit ? -limit : v > limit ? limit : v; };
  m_state.windowX = clamp(x, m_state.screenWidth);
  m_state.windowY = clamp(y, m_state.screenHeight);
  if (m_window) m_window->Move(m_state.windowX, m_state.windowY);
}

void CSystem::SetClientSize(int width, int height) {
  platform::Rect outer = platform::AdjustWindowRect({0, 0, width, height}, m_style);
  m_state.windowWidth = outer.Width();
  m_state.windowHeight = outer.Height();
  m_state.clientWidth = width;
  m_state.clientHeight = height;
  if (m_window) {
    m_window->Move(m_state.windowX, m_state.windowY);
    m_window->SetOuterSize(m_state.windowWidth, m_state.windowHeight);
  }
}

void CSystem::SetMainWindowForTest(std::unique_ptr<platform::Window> window) {
  m_window = std::move(window);
  m_style = platform::WindowStyle::Sizeable;
  m_state.windowed = 1;
  platform::FrameMetrics metrics = platform::GetFrameMetrics();
  m_state.frameWidth = metrics.frameX;
  m_state.frameHeight = metrics.frameY;
  m_state.captionFrameHeight = metrics.caption + metrics.frameY;
  if (m_window) {
    platform::Rect client = m_window->GetClientRect();
    m_state.clientWidth = client.Width();
    m_state.clientHeight = client.Height();
  }
}

void CSystem::NotifyResize() { m_state.resizePending = 1; }

void CSystem::RefreshWindowState() {
  if (!m_window) return;
  m_state.active = m_window->IsForeground();
  platform::Rect rect = m_window->GetWindowRect();
  // The pointer as it is now, not as the last event that reached the window left it.
  const platform::PointerState pointer = platform::QueryPointer();
  const int cx = pointer.x, cy = pointer.y;
  m_state.windowX = rect.left;
  m_state.windowY = rect.top;
  m_state.cursorOverWindow =
      rect.left < cx && cx < rect.right && rect.top < cy && cy < rect.bottom;
  platform::Rect client = m_window->GetClientRect();
  int x = cx - client.left, y = cy - client.top;
  m_state.cursorOverClient =
      0 < x && x < m_state.clientWidth && 0 < y && y < m_state.clientHeight;

  platform::Rect bar = platform::GetTaskBarRect();
  m_state.taskBarX = bar.left;
  m_state.taskBarY = bar.top;
  m_state.taskBarWidth = bar.Width();
  m_state.taskBarHeight = bar.Height();

  // A new size is adopted once the user has let go of the border. The window manager owns a
  // border drag, so the window sees no press: the button comes from the global pointer state
  // as well as from the input service.
  if (m_state.resizePending && !GetEngine().m_input->IsMouseDown(0) && !pointer.leftDown) {
    m_state.resizePending = 0;
    platform::Rect r = m_window->GetWindowRect();
    int clientW = r.Width() - 2 * m_state.frameWidth;
    int clientH = r.Height() - m_state.captionFrameHeight - m_state.frameHeight;
    platform::Rect outer = platform::AdjustWindowRect({0, 0, clientW, clientH}, m_style);
    m_state.clientWidth = clientW;
    m_state.clientHeight = clientH;
    m_state.windowWidth = outer.Width();
    m_state.windowHeight = outer.Height();
    m_window->Move(r.left, r.top);
    m_window->SetOuterSize(outer.Width(), outer.Height());
    GetEngine().m_graphics->ResizeBuffer(clientW, clientH);
  }
}

void CSystem::HandleEvent(const platform::Event& e) {
  Engine& engine = GetEngine();
  using platform::EventType;
  switch (e.type) {
    case EventType::Close:
      RequestClose();
      break;
    case EventType::SizeRestored:
    case EventType::SizeMaximized:
      if (m_state.windowed) NotifyResize();
      break;
    case EventType::KeyDown:
      if (e.vk == platform::VK_ESCAPE) RequestClose();  // as if the window were closed
      break;
    case EventType::MouseDown:
      if (m_window) m_window->CaptureMouse(true);
      break;
    case EventType::MouseUp:
      if (m_window) m_window->CaptureMouse(false);
      break;
    case EventType::MouseMove:
      // The cursor is hidden only while strictly inside the client area.
      if (m_window) {
        bool inside = 0 < e.x && e.x < m_state.clientWidth && 0 < e.y && e.y < m_state.clientHeight;
        m_window->SetCursorVisible(m_state.systemCursorShown || !inside);
      }
      break;
    case EventType::Wheel:
      engine.m_input->OnWheel(e.delta < 0 ? -1 : 1);
      break;
    case EventType::DeviceChange:
      engine.m_input->OnDeviceChange();
      break;
    case EventType::DropFiles:
      DeliverDrop(*engine.m_dragDrop, e);
      break;
    default:
      break;
  }
}
