#pragma once
// Windows and the event queue on SDL2. The window thread owns every window: it creates them,
// pumps their events and runs the commands other threads queue for them (move, resize, show,
// caption), the way the OS would deliver such calls to the thread that owns the window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Chooses SDL's offscreen video driver when the process has no display to show windows on (no
// DISPLAY, no WAYLAND_DISPLAY, no SDL_VIDEODRIVER chosen by the user): windows then live only in
// memory and GL contexts come from EGL, so Mesa's software renderer draws with no X server at
// all. For runs that write files rather than show frames. Call before InitVideo; true when
// chosen.
bool UseOffscreenVideoWithoutDisplay();
// Starts the video subsystem (once per process, on the window thread).
bool InitVideo();
void QuitVideo();
// Screen size of the primary display.
void GetScreenSize(int& width, int& height);
// The primary display's bounds minus its usable bounds: the area panels and task bars take.
Rect GetTaskBarRect();
// Frame metrics of the decorations a window of the given kind gets (see window.cpp).
struct FrameMetrics {
  int frameX, frameY;   // one side of a sizeable frame
  int dlgFrameX, dlgFrameY;  // one side of a fixed frame
  int caption;
};
FrameMetrics GetFrameMetrics();
std::wstring GetUserName();

enum class WindowStyle { Sizeable, Fixed, Popup };
// Outer size of a window of that style with the given client size.
Rect AdjustWindowRect(const Rect& client, WindowStyle style);

struct WindowDesc {
  std::wstring title;
  int x = 0, y = 0, width = 640, height = 480;  // client area
  WindowStyle style = WindowStyle::Sizeable;
  bool visible = false;
  bool opengl = true;
  bool borderless = false;
  bool acceptFiles = false;
};

enum class EventType : uint8_t {
  None,
  Close,          // the user asked to close (close box, window manager)
  SizeRestored,   // new size, window neither minimized nor maximized
  SizeMaximized,
  SizeMinimized,
  KeyDown,        // vk holds the virtual-key code
  KeyUp,
  MouseDown,      // button: 0 left, 1 right, 2 middle
  MouseUp,
  MouseMove,
  Wheel,          // delta: positive away from the user
  DeviceChange,
  DropFiles,      // paths: the UTF-8 names of one drop, in order; x, y: the drop point (client)
  FocusGained,
  FocusLost,
  Quit,           // the queue's end marker posted by DestroyWindow of the main window
};

struct Event {
  EventType type = EventType::None;
  uint32_t windowId = 0;
  int vk = 0;
  int button = 0;
  int delta = 0;
  int x = 0, y = 0;
  std::vector<std::string> paths;
};

class Window {
 public:
  static std::unique_ptr<Window> Create(const WindowDesc& desc);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  uint32_t Id() const { return m_id; }
  SDL_Window* Native() const { return m_window; }

  // Any thread: the commands run on the window thread at its next event pass
  // (or at once when called there).
  void SetTitle(const std::wstring& title);
  void Show(bool show);
  void Raise();
  void Move(int x, int y);                       // outer top-left
  void SetOuterSize(int width, int height);
  void SetOpacity(float opacity);
  void SetCursorPos(int clientX, int clientY);
  void SetCursorVisible(bool visible);
  void CaptureMouse(bool capture);
  // Whether dropped files are delivered (one switch for the whole process on this platform).
  void AcceptFiles(bool accept);
  // Draws 32-bit BGRA pixels (rows top to bottom) into a window without a GL context.
  void Blit(const uint32_t* pixels, int width, int height);

  // Cached geometry, kept current by the window thread; safe to read from any thread.
  Rect GetWindowRect() const;                    // outer rectangle, screen coordinates
  Rect GetClientRect() const;                    // client rectangle, screen coordinates
  bool IsForeground() const { return m_focus.load(); }
  bool IsMinimized() const { return m_minimized.load(); }
  bool IsMaximized() const { return m_maximized.load(); }

  // Window thread: runs the queued commands.
  void RunCommands();
  // Called by the event pump.
  void OnNativeEvent(const void* sdlWindowEvent);

 private:
  Window() = default;
  void RefreshGeometry();
  void Post(std::function<void()> command);

  SDL_Window* m_window = nullptr;
  uint32_t m_id = 0;
  WindowStyle m_style = WindowStyle::Sizeable;
  std::atomic<int> m_x{0}, m_y{0}, m_w{0}, m_h{0};       // client, screen coordinates
  std::atomic<int> m_top{0}, m_left{0}, m_bottom{0}, m_right{0};  // decoration sizes
  std::atomic<bool> m_focus{false}, m_minimized{false}, m_maximized{false};
  std::mutex m_commandMutex;
  std::vector<std::function<void()>> m_commands;
};

// Window thread: takes at most one event from the queue. Queued window commands of every
// window run first. Returns false when there was none.
bool PollEvent(Event& event);
// Puts the end marker into the queue (what destroying the main window does).
void PostQuit();
// Sleeps the calling thread.
void SleepMs(int milliseconds);
void DisableScreenSaver();

// The pointer at this moment, in screen coordinates, with the left button, from the display
// server's global pointer state: right also while no pointer event reaches our windows (the
// pointer is outside them, or the window manager owns a drag of the window's border, which
// the window never sees as a button press) and however far the event queue lags behind.
// Without an X display: the last values the event pump saw. Any thread.
struct PointerState {
  int x = 0, y = 0;
  bool leftDown = false;
};
PointerState QueryPointer();
// The position part of QueryPointer().
void GetCursorScreenPos(int& x, int& y);

}  // namespace platform
