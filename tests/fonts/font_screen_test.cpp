// Text drawn on the real OpenGL device (under Xvfb): the screen must show what blending the
// same glyphs into an image gives, line breaks move by the line height, control codes draw
// nothing and do not move the pen. The pictures go to ../test_output to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/engine.h"
#include "graphics/font_service.h"
#include "graphics/graphics_d3d9.h"
#include "image/image.h"
#include "platform/window.h"
#include "support/png_writer.h"
#include "support/gl_engine.h"

namespace {

constexpr int kWidth = 640, kHeight = 400;
constexpr uint32_t kBackground = 0xFF182030u;

class FontScreenTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_window = test_support::OpenTestWindow(L"font test", kWidth, kHeight);
  }
  static void TearDownTestSuite() {
    delete s_window;
    s_window = nullptr;
  }

  void SetUp() override {
    if (!s_window) GTEST_SKIP() << "no display to draw on";
    m_engine = std::make_unique<test_support::GlEngine>(kWidth, kHeight, s_window);
    ASSERT_TRUE(m_engine->Ok());
    m_graphics = &m_engine->Graphics();
    m_graphics->SetBackground(kBackground);
    m_fonts = static_cast<CFont*>(m_engine->Slot().m_font.get());
    ASSERT_TRUE(m_fonts->Init());
  }
  void TearDown() override { m_engine.reset(); }

  Image Frame(const std::function<void()>& draw) {
    EXPECT_TRUE(m_graphics->BeginScene());
    draw();
    EXPECT_TRUE(m_graphics->EndScene());
    Image shot;
    EXPECT_TRUE(m_graphics->CaptureBackBuffer(&shot));
    return shot;
  }
  static Image Blank() {
    Image image(kWidth, kHeight);
    std::fill(image.pixels.begin(), image.pixels.end(), kBackground);
    return image;
  }
  static std::string Output(const char* name) {
    auto dir = std::filesystem::current_path().parent_path() / "test_output";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
  }
  // The largest difference of any colour channel between two pictures.
  static int MaxDifference(const Image& a, const Image& b, int* atX = nullptr, int* atY = nullptr) {
    int worst = 0;
    for (uint32_t y = 0; y < a.height; ++y)
      for (uint32_t x = 0; x < a.width; ++x)
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(int((a.pixels[y * a.width + x] >> (8 * k)) & 0xFF) -
                                 int((b.pixels[y * b.width + x] >> (8 * k)) & 0xFF));
          if (d > worst) {
            worst = d;
            if (atX) *atX = int(x);
            if (atY) *atY = int(y);
          }
        }
    return worst;
  }
  static bool InkIn(const Image& shot, int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
        if ((shot.pixels[y * kWidth + x] & 0xFFFFFFu) != (kBackground & 0xFFFFFFu)) return true;
    return false;
  }

  static platform::Window* s_window;
  std::unique_ptr<test_support::GlEngine> m_engine;
  CGraphicsD3D9* m_graphics = nullptr;
  CFont* m_fonts = nullptr;
};

platform::Window* FontScreenTest::s_window = nullptr;

}  // namespace

TEST_F(FontScreenTest, ScreenShowsTheSameGlyphsAsTheImageBlend) {
  struct Line {
    int size, typeface;
    uint32_t color;
    const wchar_t* text;
  };
  // Each line begins with a space: blending into an image pulls a line's first glyph back by
  // its bearing, drawing on screen does not, and after a space both agree.
  const Line lines[] = {
      {12, 0, 0xFFFFFFFFu, L" thin: Far Lanterns \u9060\u3044\u706F\u308A"},
      {12, 1, 0xFFFFE0A0u, L" light: greetings \u3042\u308A\u304C\u3068\u3046"},
      {12, 2, 0xFFA0FFA0u, L" regular: 0123456789 gjpqy"},
      {12, 4, 0xFFA0C0FFu, L" bold: Credits\n next line, same font"},
      {12, 6, 0xC0FFFFFFu, L" black, translucent"},
      {20, 5, 0xFFFF8080u, L" heavy 20 \u6F22\u5B57"},
      {8, 7, 0xFFFFFFFFu, L" UmePlus P Gothic 8: \u30D7\u30ED\u30DD\u30FC\u30B7\u30E7\u30CA\u30EB"},
      {32, 3, 0xFFFFFFFFu, L" medium 32"},
  };
  std::vector<FontHandle> fonts;
  std::vector<int> tops;
  int y = 4;
  for (const auto& l : lines) {
    fonts.push_back(Font::Create(l.size, l.typeface));
    ASSERT_TRUE(fonts.back());
    tops.push_back(y);
    y += m_fonts->GetLineHeight(fonts.back()) * (1 + (std::wcschr(l.text, L'\n') != nullptr)) + 2;
  }
  ASSERT_LE(y, kHeight);
  const Image shot = Frame([&] {
    for (size_t i = 0; i < fonts.size(); ++i)
      Font::Draw(fonts[i], lines[i].text, Point2d{6, double(tops[i])}, lines[i].color);
    Font::Draw(nullptr, L" default face", Point2d{420, 4}, 0xFFFFFFFFu);
  });
  Image expected = Blank();
  for (size_t i = 0; i < fonts.size(); ++i)
    m_fonts->DrawToImage(fonts[i], expected, lines[i].text, ImagePoint{6, tops[i]}, lines[i].color);
  m_fonts->DrawToImage(nullptr, expected, L" default face", ImagePoint{420, 4}, 0xFFFFFFFFu);
  EXPECT_TRUE(test_support::WritePng(Output("font_screen.png"), shot));
  EXPECT_TRUE(test_support::WritePng(Output("font_screen_expected.png"), expected));
  int x = 0, yy = 0;
  const int worst = MaxDifference(shot, expected, &x, &yy);
  // Blending on the GPU rounds in its own way; a misplaced glyph differs by far more.
  EXPECT_LE(worst, 2) << "at " << x << "," << yy;
  EXPECT_NE(MaxDifference(shot, Blank()), 0);
}

TEST_F(FontScreenTest, LineBreaksAndControlCodesOnScreen) {
  FontHandle f = Font::Create(16, 2);
  ASSERT_TRUE(f);
  const int line = m_fonts->GetLineHeight(f);
  const Image one = Frame([&] { Font::Draw(f, L"Ag", Point2d{40, 30}, 0xFFFFFFFFu); });
  const Image two = Frame([&] { Font::Draw(f, L"Ag\nAg", Point2d{40, 30}, 0xFFFFFFFFu); });
  const Image controls = Frame([&] { Font::Draw(f, L"\x01" L"A\t\x1bg\r", Point2d{40, 30}, 0xFFFFFFFFu); });
  EXPECT_EQ(MaxDifference(one, controls), 0) << "control codes neither draw nor advance";
  // Below the first line, the picture is the one-line picture moved down by the line height.
  for (int y = 30; y + line < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(two.pixels[(y + line) * kWidth + x] & 0xFFFFFFu, one.pixels[y * kWidth + x] & 0xFFFFFFu)
          << x << "," << y;
  // A measured text's second line ends where its width says.
  const TextRect r = Font::Measure(f, L"Wide first line\nAg");
  EXPECT_TRUE(InkIn(one, 40, 30, 40 + r.width, 30 + line));
  EXPECT_FALSE(InkIn(one, 40 + r.width + 1, 0, kWidth, kHeight));
  EXPECT_TRUE(test_support::WritePng(Output("font_screen_lines.png"), two));
}
