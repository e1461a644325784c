#pragma once
// The optional start-up picture: a borderless window that fades in while the engine loads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Window;
}

class ISplash {
 public:
  virtual ~ISplash() = default;
  virtual bool Init(bool show, const std::wstring& imageFile) = 0;
  virtual void SetAlpha(int waitMilliseconds, int alpha) = 0;
  virtual void Close() = 0;
};

class CSplash : public ISplash {
 public:
  CSplash();
  ~CSplash() override;
  bool Init(bool show, const std::wstring& imageFile) override;
  void SetAlpha(int waitMilliseconds, int alpha) override;
  void Close() override;

  // Premultiplies BGRA pixels in place: each colour byte becomes floor(byte * (a / 255)).
  static void Premultiply(uint8_t* pixels, size_t pixelCount);
  // Top-left corner that centres an image on the screen (may be negative).
  static void CenteredPosition(int screenW, int screenH, int imageW, int imageH, int& x,
                               int& y);
  bool IsShown() const { return m_shown; }

 private:
  void Destroy();

  std::unique_ptr<platform::Window> m_window;
  std::wstring m_className;
  std::vector<uint32_t> m_bitmap;  // premultiplied pixels
  int m_height = 0;
  int m_width = 0;
  bool m_shown = false;
};
