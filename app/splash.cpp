/*
 * Shows a picture in a borderless window of its own and fades it by redrawing it at a changing
 * opacity. CSystem::Init calls Init and then steps SetAlpha upward; Close steps it down again once
 * the first Update has posted its request. m_shown links them: without a picture SetAlpha and
 * Close return at once, so callers need no test of their own.
 */
#include "app/splash.h"

#include "app/engine.h"
#include "image/image.h"
#include "platform/window.h"

CSplash::CSplash() = default;
CSplash::~CSplash() = default;

void CSplash::Premultiply(uint8_t* p, size_t pixelCount) {
  for (size_t i = 0; i < pixelCount; ++i, p += 4) {
    const double a = p[3] / 255.0;
    // The cast drops the fraction: 200 at alpha 128 gives 100.39, stored as 100. Alpha stays as it
    // was, so a second pass over the same pixels would darken them again.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * a);
  }
}

void CSplash::CenteredPosition(int screenW, int screenH, int imageW, int imageH, int& x, int& y) {
  x = (screenW - imageW) / 2;
  y = (screenH - imageH) / 2;
}

bool CSplash::Init(bool show, const std::wstring& imageFile) {
  if (!show) return true;
  m_className = L"bool App Splash Window";
  ImageSize size = Image::GetFileSize(imageFile);
  // A width of 0 counts as an unreadable picture and ends here, before a window is made.
  if (size.width == 0) return false;

  // Created where the fade will show it, so mapping it never flashes it in a corner.
  const WindowState* state = GetEngine().m_system->GetWindowState();
  platform::WindowDesc desc;
  CenteredPosition(state->screenWidth, state->screenHeight, static_cast<int>(size.width),
                   static_cast<int>(size.height), desc.x, desc.y);
  desc.title = L"";
  desc.width = static_cast<int>(size.width);
  desc.height = static_cast<int>(size.height);
  desc.style = platform::WindowStyle::Popup;
  desc.borderless = true;
  desc.opengl = false;
  desc.visible = false;  // nothing shows before the first opacity is set
  m_window = platform::Window::Create(desc);
  if (!m_window) return false;

  Image image(imageFile);
  if (image.IsEmpty()) {
    Destroy();  // leave no invisible window behind
    return false;
  }
  // Taken from the decoded picture, so that the size handed to Blit matches the pixels in
  // m_bitmap.
  m_width = static_cast<int>(image.width);
  m_height = static_cast<int>(image.height);
  m_bitmap = std::move(image.pixels);
  Premultiply(reinterpret_cast<uint8_t*>(m_bitmap.data()), m_bitmap.size());
  // Set last, so that a failed Init leaves SetAlpha and Close doing nothing.
  m_shown = true;
  return true;
}

void CSplash::SetAlpha(int waitMilliseconds, int alpha) {
  if (!m_shown) return;
  const WindowState* state = GetEngine().m_system->GetWindowState();
  int x, y;
  CenteredPosition(state->screenWidth, state->screenHeight, m_width, m_height, x, y);
  m_window->Show(true);
  m_window->Move(x, y);
  // The start-up's fade runs 3, 9 and so on up to 255, so its last step gives exactly 1.0.
  m_window->SetOpacity(static_cast<float>(alpha) / 255.0f);
  m_window->Blit(m_bitmap.data(), m_width, m_height);
  m_window->Raise();
  // One pending event keeps both windows responsive during the fade.
  platform::Event event;
  if (platform::PollEvent(event)) DispatchEvent(event);
  platform::SleepMs(waitMilliseconds);
}

void CSplash::Close() {
  if (!m_shown) return;
  // 25 steps of 10 ms hold the window thread for at least 250 ms, and no other request is served
  // meanwhile.
  for (int a = 250; a >= 10; a -= 10) SetAlpha(10, a);
  Destroy();
  platform::SleepMs(50);
}

void CSplash::Destroy() {
  m_window.reset();
  m_bitmap.clear();
  // clear() alone would keep the picture's memory allocated for the rest of the run.
  m_bitmap.shrink_to_fit();
  m_shown = false;
}
