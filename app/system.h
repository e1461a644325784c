#pragma once
// The system service: configuration, start-up of every service, the main window and the
// per-frame update.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/services.h"
#include "common/system.h"
#include "platform/instance_lock.h"
#include "platform/window.h"

// The values read from data/config.ini, with their defaults.
struct SystemConfig {
  std::wstring title = L"Plume Application";
  uint32_t width = 640;
  uint32_t height = 480;
  bool sizeable = true;
  bool dragDrop = false;
  bool defaultCursor = true;
  bool windowed = true;
  bool fullScreenKeyPresent = false;
  uint32_t multiSample = 4;
  bool generateMipmap = false;
  bool showSplash = false;
  std::wstring splashImage;
};

// Reads the configuration file; a missing or malformed file leaves every default. Text that
// is not UTF-8 is read as code page 932.
SystemConfig ReadConfig(const std::string& path);

// Where the system service is in its life; the per-frame update's rules depend on it.
enum class RunState : int {
  NotStarted = 0,     // before the main window exists
  WindowCreated = 1,  // the main window exists and the other services are starting
  Started = 2,        // every service started: the first update closes the splash
  Running = 3,        // frames are running
  Exiting = 4,        // Exit was called: the next update ends the frame loop
};

// Clocks the frame timing reads; tests substitute their own.
struct FrameClock {
  virtual ~FrameClock() = default;
  virtual double Counter() = 0;           // high-resolution counter reading
  virtual double CounterFrequency() = 0;  // counts per second, 0 when unknown
  virtual uint32_t Milliseconds() = 0;    // millisecond clock, wraps like a 32-bit counter
};

class CSystem : public ISystem {
 public:
  explicit CSystem(const TestSwitches& switches = {});
  ~CSystem() override;

  bool Init() override;
  void InitCOMMultithreaded() override;
  void Exit() override;
  bool Update() override;
  const WindowState* GetWindowState() const override { return &m_state; }
  void SetTitle(const std::wstring& title) override;
  void RequestClose() override;
  void DestroyMainWindow() override;
  void BeginFrameTiming() override;
  void EndFrameTiming() override;
  double GetLoad() const override { return m_load; }
  int GetFPS() const override { return m_fps; }
  int GetFrameCount() const override { return m_frameCount; }
  void SetCursorPos(int x, int y) override;
  void ShowDefaultCursor(bool show) override;
  void Sleep(int milliseconds) override;
  void SetWindowPos(int x, int y) override;
  void SetClientSize(int width, int height) override;
  void NotifyResize() override;
  platform::Window* GetMainWindow() const override { return m_window.get(); }

  void RefreshWindowState();
  void HandleEvent(const platform::Event& event) override;
  RunState GetRunState() const { return m_runState.load(); }

  // For tests: replace the clocks the timing uses (not owned).
  void SetClock(FrameClock* clock);
  // For tests: the run state the per-frame rules start from.
  void SetRunStateForTest(RunState state) { m_runState = state; }
  // For tests: a main window made by the test, with the sizeable frame's metrics.
  void SetMainWindowForTest(std::unique_ptr<platform::Window> window);

 private:
  std::unique_ptr<platform::Window> m_window;
  std::wstring m_title;
  platform::WindowStyle m_style = platform::WindowStyle::Sizeable;
  std::atomic<RunState> m_runState{RunState::NotStarted};
  WindowState m_state;
  double m_frameStart = 0;
  double m_workEnd = 0;
  double m_loadFactor = 0;
  double m_load = 0;
  int32_t m_frameCount = 0;
  int32_t m_fps = 0;
  int32_t m_framesThisSecond = 1;
  uint32_t m_secondStart = 0;
  bool m_comMultithreaded = false;
  bool m_windowCreated = false;
  FrameClock* m_clock;
  platform::InstanceLock m_instanceLock;  // held under the title while the window class lives
  SystemConfig m_config;
  TestSwitches m_switches;  // handed to the services the start-up makes
};

// The process-wide close-request counter.
extern std::atomic<int32_t> g_closeRequests;
