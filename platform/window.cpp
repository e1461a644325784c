/*
 * Turns SDL's windows and events into the engine's own. InitVideo records its calling thread as
 * the window thread; Window's setters then go through Post, which runs them at once on that thread
 * and queues them from others. PollEvent runs those queues, takes one SDL event and hands it to
 * Translate, which also updates the key state, the cached cursor and, through OnNativeEvent, the
 * window's cached geometry. Atomics carry geometry and cursor to other threads, and g_windowsMutex
 * guards the list by which events find their Window.
 */
#include "platform/window.h"
#include "platform/x11_pointer.h"

#include <SDL.h>
extern "C" int XInitThreads(void);  // Xlib, declared here to keep its macros out
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/keyboard.h"
#include "platform/text.h"

namespace platform {
namespace {

// Until InitVideo sets it this matches no running thread, so Post would queue everything.
std::thread::id g_windowThread;
uint32_t g_quitEventType = 0;
std::mutex g_windowsMutex;
// Holds no ownership: Create adds a window and its destructor takes it out, both under
// g_windowsMutex.
std::vector<Window*> g_windows;
// Screen position from the last button or motion event, which QueryPointer falls back on.
std::atomic<int> g_cursorX{0}, g_cursorY{0};
// The drop being delivered: SDL hands over one file per event between a begin and an end.
Event g_drop;
bool g_dropping = false;

// Decorations are drawn by whatever window manager runs, if any, and are not reported
// reliably before a window is mapped. The engine's geometry therefore uses one fixed model of
// the frame, the same in every computation, so outer and client sizes always convert back
// and forth exactly.
constexpr FrameMetrics kMetrics{4, 4, 3, 3, 23};

// Border sizes by style: Sizeable gives 4 at the left, right and bottom and 23 + 4 = 27 on top,
// Fixed gives 3 and 26, Popup none.
void Decorations(WindowStyle style, int& left, int& top, int& right, int& bottom) {
  switch (style) {
    case WindowStyle::Sizeable:
      left = right = kMetrics.frameX;
      bottom = kMetrics.frameY;
      top = kMetrics.caption + kMetrics.frameY;
      break;
    case WindowStyle::Fixed:
      left = right = kMetrics.dlgFrameX;
      bottom = kMetrics.dlgFrameY;
      top = kMetrics.caption + kMetrics.dlgFrameY;
      break;
    case WindowStyle::Popup:
      left = right = top = bottom = 0;
      break;
  }
}

bool OnWindowThread() { return std::this_thread::get_id() == g_windowThread; }

// Null when no live Window has the id, as for an event still queued after its window was
// destroyed, so callers must check.
Window* FindWindow(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  for (Window* w : g_windows)
    if (w->Id() == id) return w;
  return nullptr;
}

}  // namespace

bool UseOffscreenVideoWithoutDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as not set.
    return v && *v;
  };
  if (set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return false;
  return SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen") == SDL_TRUE;
}

bool InitVideo() {
  // Drawing and presenting happen on another thread than event pumping; Xlib must know.
  XInitThreads();
  g_windowThread = std::this_thread::get_id();
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // Otherwise SDL would add its own SDL_QUIT when the last window is closed, and Translate would
  // report a second Close.
  SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
  // Lets the click that gives a window the focus also arrive as a button event.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  SDL_StopTextInput();
  // Off until a window asks for files, through Create or AcceptFiles.
  SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
  // A type of its own keeps PostQuit's end marker apart from SDL_QUIT, which Translate turns into
  // a mere Close.
  g_quitEventType = SDL_RegisterEvents(1);
  // SDL applies GL attributes to windows and contexts made afterwards, so they are set before any
  // Window exists.
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  return true;
}

void QuitVideo() { SDL_Quit(); }

void GetScreenSize(int& width, int& height) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    width = mode.w;
    height = mode.h;
  } else {
    width = height = 0;
  }
}

// Empty when SDL cannot tell the bounds or nothing is reserved. On a 1920x1080 display with a 40
// pixel panel at the bottom, the usable height is 1040, so the bottom strip is {0, 1040, 1920,
// 1080} with area 76800, and the other three have area 0.
Rect GetTaskBarRect() {
  SDL_Rect full, usable;
  if (SDL_GetDisplayBounds(0, &full) != 0 || SDL_GetDisplayUsableBounds(0, &usable) != 0)
    return {};
  // The largest strip of the display outside the usable area.
  Rect strips[4] = {
      {full.x, full.y, full.x + full.w, usable.y},                                  // top
      {full.x, usable.y + usable.h, full.x + full.w, full.y + full.h},              // bottom
      {full.x, full.y, usable.x, full.y + full.h},                                  // left
      {usable.x + usable.w, full.y, full.x + full.w, full.y + full.h},              // right
  };
  Rect best;
  long bestArea = 0;
  for (const Rect& r : strips) {
    // Clamping keeps two negative sides from multiplying into a positive area.
    long area = static_cast<long>(std::max(0, r.Width())) * std::max(0, r.Height());
    if (area > bestArea) {
      bestArea = area;
      best = r;
    }
  }
  return best;
}

FrameMetrics GetFrameMetrics() { return kMetrics; }

std::wstring GetUserName() {
  // USER is consulted only when the account database has no entry for this user id.
  if (const passwd* pw = getpwuid(getuid())) return FromUtf8(pw->pw_name);
  if (const char* user = getenv("USER")) return FromUtf8(user);
  return L"";
}

// Grows the rectangle outward around an unmoved client area: Sizeable turns {0, 0, 640, 480} into
// {-4, -27, 644, 484}.
Rect AdjustWindowRect(const Rect& client, WindowStyle style) {
  int l = 0, t = 0, r = 0, b = 0;
  Decorations(style, l, t, r, b);
  return {client.left - l, client.top - t, client.right + r, client.bottom + b};
}

std::unique_ptr<Window> Window::Create(const WindowDesc& desc) {
  std::unique_ptr<Window> w(new Window());
  w->m_style = desc.style;
  Uint32 flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (desc.opengl) flags |= SDL_WINDOW_OPENGL;
  if (desc.style == WindowStyle::Sizeable) flags |= SDL_WINDOW_RESIZABLE;
  if (desc.style == WindowStyle::Popup || desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (desc.borderless) flags |= SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP;
  w->m_window = SDL_CreateWindow(ToUtf8(desc.title).c_str(), desc.x, desc.y, desc.width,
                                 desc.height, flags);
  // On failure m_window is still null, so the destructor has no SDL window to destroy.
  if (!w->m_window) return nullptr;
  w->m_id = SDL_GetWindowID(w->m_window);
  int l = 0, t = 0, r = 0, b = 0;
  Decorations(desc.style, l, t, r, b);
  w->m_left = l;
  w->m_top = t;
  w->m_right = r;
  w->m_bottom = b;
  // Fills the cache before the window joins the list, so whoever finds it there reads real values.
  w->RefreshGeometry();
  // Dropped files are one switch for the whole process: any window that accepts them turns
  // it on (the main window is the only one that asks).
  if (desc.acceptFiles) SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  g_windows.push_back(w.get());
  return w;
}

Window::~Window() {
  {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), this), g_windows.end());
  }
  if (m_window) SDL_DestroyWindow(m_window);
}

// A call on the window thread runs ahead of anything already queued. Other threads return without
// waiting, so they see the effect and the new cached geometry only after a later RunCommands.
void Window::Post(std::function<void()> command) {
  if (OnWindowThread()) {
    command();
    return;
  }
  std::lock_guard<std::mutex> lock(m_commandMutex);
  m_commands.push_back(std::move(command));
}

void Window::AcceptFiles(bool accept) {
  Post([accept] {
    SDL_EventState(SDL_DROPFILE, accept ? SDL_ENABLE : SDL_DISABLE);
  });
}

void Window::RunCommands() {
  std::vector<std::function<void()>> commands;
  {
    std::lock_guard<std::mutex> lock(m_commandMutex);
    // Takes the whole batch and releases the lock before running it, so other threads can keep
    // posting meanwhile; what they add waits for the next pass.
    commands.swap(m_commands);
  }
  for (auto& c : commands) c();
}

void Window::SetTitle(const std::wstring& title) {
  std::string utf8 = ToUtf8(title);
  // The text is captured by value because the caller's title may be gone when the command runs.
  Post([this, utf8] { SDL_SetWindowTitle(m_window, utf8.c_str()); });
}

void Window::Show(bool show) {
  Post([this, show] {
    if (show) SDL_ShowWindow(m_window);
    else SDL_HideWindow(m_window);
    RefreshGeometry();
  });
}

void Window::Raise() { Post([this] { SDL_RaiseWindow(m_window); }); }

void Window::Move(int x, int y) {
  Post([this, x, y] {
    // SDL places the client area, so the frame is added to the outer corner: Move(100, 100) on a
    // Sizeable window asks for 104, 127.
    SDL_SetWindowPosition(m_window, x + m_left, y + m_top);
    RefreshGeometry();
  });
}

void Window::SetOuterSize(int width, int height) {
  Post([this, width, height] {
    // An outer 800x600 with a Sizeable frame asks for a client area of 792x569. SDL rejects sizes
    // below 1, hence the clamp.
    SDL_SetWindowSize(m_window, std::max(1, width - m_left - m_right),
                      std::max(1, height - m_top - m_bottom));
    RefreshGeometry();
  });
}

void Window::SetOpacity(float opacity) {
  Post([this, opacity] { SDL_SetWindowOpacity(m_window, opacity); });
}

void Window::SetCursorPos(int clientX, int clientY) {
  Post([this, clientX, clientY] { SDL_WarpMouseInWindow(m_window, clientX, clientY); });
}

void Window::SetCursorVisible(bool visible) {
  // SDL keeps one cursor visibility for the whole process, so no window is involved.
  Post([visible] { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); });
}

void Window::CaptureMouse(bool capture) {
  Post([capture] { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); });
}

void Window::Blit(const uint32_t* pixels, int width, int height) {
  // SDL owns this surface and may replace it after a resize, so it is fetched for each call and
  // not freed here.
  SDL_Surface* surface = SDL_GetWindowSurface(m_window);
  if (!surface) return;
  // Wraps the caller's pixels without copying; the blit only reads them, which is why the const
  // can be cast away. The pitch of width * 4 requires rows without padding.
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!src) return;
  // A surface with alpha blends by default; without this, pixels whose alpha is 0 would not show.
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  SDL_BlitSurface(src, nullptr, surface, nullptr);
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(m_window);
}

Rect Window::GetClientRect() const {
  // Each origin is read once, so a move in between cannot alter the width or height of the result.
  int x = m_x, y = m_y;
  return {x, y, x + m_w, y + m_h};
}

Rect Window::GetWindowRect() const {
  Rect c = GetClientRect();
  return {c.left - m_left, c.top - m_top, c.right + m_right, c.bottom + m_bottom};
}

void Window::RefreshGeometry() {
  int x, y, w, h;
  SDL_GetWindowPosition(m_window, &x, &y);
  SDL_GetWindowSize(m_window, &w, &h);
  m_x = x;
  m_y = y;
  m_w = w;
  m_h = h;
  Uint32 flags = SDL_GetWindowFlags(m_window);
  m_minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  m_maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
}

// Expects the SDL_WindowEvent that Translate passes. Focus is tracked from these events alone,
// while geometry is read afresh on every one, including moves that Translate then ignores.
void Window::OnNativeEvent(const void* native) {
  const auto& e = *static_cast<const SDL_WindowEvent*>(native);
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: m_focus = true; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: m_focus = false; break;
    default: break;
  }
  RefreshGeometry();
}

namespace {

// Client to screen: with the client area at 104, 127 the point 10, 20 is stored as 114, 147. An
// unknown window leaves the last position.
void SetCursor(int windowId, int x, int y) {
  if (Window* w = FindWindow(windowId)) {
    Rect c = w->GetClientRect();
    g_cursorX = c.left + x;
    g_cursorY = c.top + y;
  }
}

// Translates one SDL event; false when it means nothing to the engine.
bool Translate(const SDL_Event& e, Event& out) {
  out = Event();
  // Tested outside the switch because the registered type is known only at run time.
  if (e.type == g_quitEventType) {
    out.type = EventType::Quit;
    return true;
  }
  switch (e.type) {
    case SDL_QUIT:
      // An interrupt or termination signal: ask politely, like the close box.
      out.type = EventType::Close;
      return true;
    case SDL_WINDOWEVENT: {
      out.windowId = e.window.windowID;
      Window* w = FindWindow(e.window.windowID);
      // Must come before the inner switch, which relies on the refreshed IsMaximized.
      if (w) w->OnNativeEvent(&e.window);
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.type = EventType::Close; return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          // A size change can also come from maximizing, so the flag decides which of the two is
          // reported.
          out.type = (w && w->IsMaximized()) ? EventType::SizeMaximized : EventType::SizeRestored;
          return true;
        case SDL_WINDOWEVENT_MAXIMIZED: out.type = EventType::SizeMaximized; return true;
        case SDL_WINDOWEVENT_MINIMIZED: out.type = EventType::SizeMinimized; return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.type = EventType::FocusGained; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.type = EventType::FocusLost; return true;
        default: return false;
      }
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int vk = VirtualKeyFromScancode(e.key.keysym.scancode);
      if (vk == 0) return false;
      bool down = e.type == SDL_KEYDOWN;
      // Held keys repeat as further KeyDown events, since SDL's repeat mark is not looked at.
      SetKeyDown(vk, down);
      out.type = down ? EventType::KeyDown : EventType::KeyUp;
      out.windowId = e.key.windowID;
      out.vk = vk;
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button = e.button.button == SDL_BUTTON_LEFT    ? 0
                   : e.button.button == SDL_BUTTON_RIGHT ? 1
                   : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
      // Other buttons, such as side buttons, are dropped before they touch the key state or the
      // cursor.
      if (button < 0) return false;
      static const int kVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Buttons share the key table, where QueryPointer's fallback looks up VK_LBUTTON.
      SetKeyDown(kVk[button], down);
      SetCursor(e.button.windowID, e.button.x, e.button.y);
      out.type = down ? EventType::MouseDown : EventType::MouseUp;
      out.windowId = e.button.windowID;
      out.button = button;
      out.x = e.button.x;
      out.y = e.button.y;
      return true;
    }
    case SDL_MOUSEMOTION:
      SetCursor(e.motion.windowID, e.motion.x, e.motion.y);
      out.type = EventType::MouseMove;
      out.windowId = e.motion.windowID;
      out.x = e.motion.x;
      out.y = e.motion.y;
      return true;
    case SDL_MOUSEWHEEL: {
      int d = e.wheel.y;
      // Undoes SDL's flipped direction so that positive still means away from the user.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) d = -d;
      // Purely horizontal scrolling has no vertical step.
      if (d == 0) return false;
      out.type = EventType::Wheel;
      out.windowId = e.wheel.windowID;
      out.delta = d;
      return true;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      out.type = EventType::DeviceChange;
      return true;
    case SDL_DROPBEGIN: {
      // Where the pointer is now is where the files were let go: SDL's drop carries no point.
      g_drop = Event();
      g_drop.windowId = e.drop.windowID;
      g_dropping = true;
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      // The global position becomes client coordinates; with no matching window it stays in screen
      // coordinates.
      if (Window* w = FindWindow(e.drop.windowID)) {
        Rect c = w->GetClientRect();
        x -= c.left;
        y -= c.top;
      }
      g_drop.x = x;
      g_drop.y = y;
      return false;
    }
    case SDL_DROPFILE:
      if (e.drop.file) {
        if (g_dropping) g_drop.paths.emplace_back(e.drop.file);
        // SDL2 leaves the string to the receiver, so it is freed even when it was not collected.
        SDL_free(e.drop.file);
      }
      return false;
    case SDL_DROPTEXT:
      if (e.drop.file) SDL_free(e.drop.file);
      return false;
    case SDL_DROPCOMPLETE:
      if (!g_dropping) return false;
      g_dropping = false;
      // A drop that brought only text has no paths and yields no event.
      if (g_drop.paths.empty()) return false;
      out = std::move(g_drop);
      out.type = EventType::DropFiles;
      // Gives the moved-from event a definite empty state.
      g_drop = Event();
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PollEvent(Event& event) {
  std::vector<Window*> windows;
  {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    // Works on a copy so that the lock is free while commands run; one that took g_windowsMutex
    // itself would otherwise deadlock.
    windows = g_windows;
  }
  for (Window* w : windows) w->RunCommands();
  SDL_Event e;
  // Commands have run by now even if no event is waiting.
  if (!SDL_PollEvent(&e)) return false;
  if (!Translate(e, event)) event = Event();  // taken but of no interest: type None
  return true;
}

void PostQuit() {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = g_quitEventType;
  // SDL copies the event, so the local may go; the marker is delivered after the events already
  // queued.
  SDL_PushEvent(&e);
}

void SleepMs(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DisableScreenSaver() { SDL_DisableScreenSaver(); }

PointerState QueryPointer() {
  PointerState p;
  if (!QueryX11Pointer(p.x, p.y, p.leftDown)) {
    p.x = g_cursorX;
    p.y = g_cursorY;
    // The high bit of the key state means the button is down.
    p.leftDown = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
  }
  return p;
}

void GetCursorScreenPos(int& x, int& y) {
  PointerState p = QueryPointer();
  x = p.x;
  y = p.y;
}

}  // namespace platform
