#pragma once
// The system service's interface and the window state it keeps, which the graphics, input
// and sound services read through the engine. The service itself lives in app/.
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {
class Window;
struct Event;
}  // namespace platform

struct WindowState {
  int32_t screenWidth = 0, screenHeight = 0;
  // Written by the main thread, read by the window procedure on the window thread.
  std::atomic<int32_t> clientWidth{0}, clientHeight{0};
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
  // The main window's event handler (the window procedure), window thread.
  virtual void HandleEvent(const platform::Event& event) = 0;
};
