#pragma once
// The system service: configuration, start-up of every service, the main window and the
// per-frame update.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/instance_lock.h"
#include "platform/window.h"

struct WindowState {
  int32_t screenWidth = 0, screenHeight = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  int32_t windowWidth = 0, windowHeight = 0;
  int32_t windowX = 0, windowY = 0;
  int32_t frameWidth = 0, frameHeight = 0, captionFrameHeight = 0;
  int32_t taskBarX = 0, taskBarY = 0, taskBarWidth = 0, taskBarHeight = 0;
  uint8_t windowed = 0;
  uint8_t sizeable = 0;
  std::atomic<uint8_t> resizePending{0};  // set by the window thread, cleared by the main thread
  std::atomic<uint8_t> active{0};
  std::atomic<uint8_t> cursorOverWindow{0};
  std::atomic<uint8_t> cursorOverClient{0};
  std::atomic<uint8_t> systemCursorShown{0};
  uint8_t maximized = 0;
  uint8_t minimized = 0;
  std::wstring userName;
};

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

class ISystem {
 public:
  virtual ~ISystem() = default;
  virtual bool Init() = 0;
  virtual void InitCOMMultithreaded() = 0;
  virtual void Exit() = 0;
  virtual bool Update() = 0;
  virtual const WindowState* GetWindowState() const = 0;
  virtual void SetTitle(const std::wstring& title) = 0;
  virtual void RequestClose() = 0;
  virtual void DestroyMainWindow() = 0;
  virtual void BeginFrameTiming() = 0;
  virtual void EndFrameTiming() = 0;
  virtual double GetLoad() const = 0;
  virtual int GetFPS() const = 0;
  virtual int GetFrameCount() const = 0;
  virtual void SetCursorPos(int x, int y) = 0;
  virtual void ShowDefaultCursor(bool show) = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual void SetWindowPos(int x, int y) = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual void NotifyResize() = 0;
  // The platform window behind the main window (null before it exists).
  virtual platform::Window* GetMainWindow() const = 0;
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
  CSystem();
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
  // The main window's event handler (the window procedure), window thread.
  void HandleEvent(const platform::Event& event);
  int GetRunState() const { return m_runState.load(); }

  // For tests: replace the clocks the timing uses (not owned).
  void SetClock(FrameClock* clock);
  // For tests: the run state the per-frame rules start from.
  void SetRunStateForTest(int state) { m_runState = state; }

 private:
  std::unique_ptr<platform::Window> m_window;
  std::wstring m_title;
  platform::WindowStyle m_style = platform::WindowStyle::Sizeable;
  std::atomic<int> m_runState{0};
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
};

// The process-wide close-request counter.
extern std::atomic<int32_t> g_closeRequests;
