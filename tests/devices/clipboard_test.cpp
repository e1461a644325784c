// The clipboard service against a real X clipboard and a real peer (xclip) on the test display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "devices/device_services.h"
#include "support/display_turn.h"
#include "support/png_writer.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command; returns its standard output, *status its exit status.
std::string Shell(const std::string& command, int* status = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = p ? pclose(p) : -1;
  if (status) *status = st;
  return out;
}

// xclip takes the clipboard with `bytes` as `target` and serves it until someone else takes
// it; returns once it owns the clipboard. The peer stays in the foreground so its output tells
// when that is.
std::string PeerPastes(const std::string& target, int* status = nullptr);

std::vector<FILE*> g_peers;
void PeerCopies(const std::string& target, const std::string& bytes) {
  fs::path file = fs::temp_directory_path() / ("plume_clip_" + std::to_string(getpid()));
  std::ofstream(file, std::ios::binary) << bytes;
  FILE* p = popen(("xclip -verbose -selection clipboard -t '" + target + "' -i '" + file.string() +
                   "' 2>&1")
                      .c_str(),
                  "r");
  ASSERT_TRUE(p);
  g_peers.push_back(p);
  char line[256];
  bool serving = false;
  while (!serving && fgets(line, sizeof line, p))
    serving = std::string(line).find("Waiting for selection requests") != std::string::npos;
  fs::remove(file);
  ASSERT_TRUE(serving);
  // It says so before its request has reached the server: wait until its data are pasted.
  for (int i = 0; i < 200; ++i) {
    if (PeerPastes(target) == bytes) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the peer never served its copy";
}

// Peers end when they lose the clipboard; one that has not (it never took it) is ended here,
// so that closing it cannot wait for ever. This test has the display to itself, so the
// peers on it are its own.
void EndPeers() {
  if (!g_peers.empty()) std::system("pkill -x xclip >/dev/null 2>&1");
  for (FILE* p : g_peers) pclose(p);
  g_peers.clear();
}

std::string PeerPastes(const std::string& target, int* status) {
  return Shell("xclip -selection clipboard -o -t '" + target + "' 2>/dev/null", status);
}

Image Pattern(uint32_t w, uint32_t h, bool noise) {
  Image image(w, h);
  std::mt19937 random(7);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      image.pixels[y * w + x] = noise ? static_cast<uint32_t>(random())
                                      : (((x * 40) & 0xFF) << 24) | (x * 50 << 16) | (y * 90 << 8) | 0x33;
  return image;
}

class ClipboardTest : public testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v xclip").empty()) GTEST_SKIP() << "xclip is not installed";
    // The clipboard is one per display: this test has it to itself.
    m_turn = std::make_unique<test_support::DisplayTurn>();
    clipboard.Init(nullptr);
    clipboard.Clear();
  }
  void TearDown() override {
    clipboard.Clear();
    EndPeers();
    m_turn.reset();
  }
  CClipboard clipboard;
  std::unique_ptr<test_support::DisplayTurn> m_turn;
};

}  // namespace

TEST_F(ClipboardTest, JapaneseTextBothWays) {
  const std::wstring text = L"春の夜の夢 — Far Lanterns 灯り\n二行目";
  clipboard.SetText(text);
  EXPECT_EQ(clipboard.GetFormat(), 1);
  EXPECT_EQ(PeerPastes("UTF8_STRING"), platform::ToUtf8(text));
  // Old clients asking for Latin-1 get what fits and a question mark for the rest.
  EXPECT_EQ(PeerPastes("STRING").substr(0, 6), "????? ");
  EXPECT_EQ(clipboard.GetText(), text);  // read back from ourselves

  PeerCopies("UTF8_STRING", "ペンタブ\xE3\x81\x82 abc");
  EXPECT_EQ(clipboard.GetFormat(), 1);
  EXPECT_EQ(clipboard.GetText(), L"ペンタブあ abc");
  EXPECT_TRUE(clipboard.GetImage().IsEmpty());
  EXPECT_FALSE(clipboard.ReadFiles());

  // A text that only comes as Latin-1.
  PeerCopies("STRING", "caf\xE9");
  EXPECT_EQ(clipboard.GetText(), L"caf\u00E9");
}

TEST_F(ClipboardTest, ImagesBothWaysKeepTheirAlpha) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large (sent piece by piece)" : "small");
    // Noise does not compress: 600 x 600 makes a PNG far above one X request.
    const Image original = large ? Pattern(600, 600, true) : Pattern(5, 3, false);

    clipboard.SetImage(original);
    EXPECT_EQ(clipboard.GetFormat(), 2);
    int status = 0;
    std::string png = PeerPastes("image/png", &status);
    ASSERT_EQ(status, 0);
    if (large) {
      EXPECT_GT(png.size(), 1000000u);
    }
    fs::path file = fs::temp_directory_path() / ("plume_clip_in_" + std::to_string(getpid()) + ".png");
    std::ofstream(file, std::ios::binary) << png;
    Image pasted(file.wstring());  // the engine's own file reader, not the clipboard's codec
    fs::remove(file);
    ASSERT_EQ(pasted.width, original.width);
    ASSERT_EQ(pasted.height, original.height);
    EXPECT_EQ(pasted.pixels, original.pixels);

    ASSERT_TRUE(test_support::WritePng(file.string(), original));
    std::ifstream in(file, std::ios::binary);
    PeerCopies("image/png", std::string(std::istreambuf_iterator<char>(in), {}));
    fs::remove(file);
    EXPECT_EQ(clipboard.GetFormat(), 2);
    Image copied = clipboard.GetImage();
    ASSERT_EQ(copied.width, original.width);
    ASSERT_EQ(copied.height, original.height);
    EXPECT_EQ(copied.pixels, original.pixels);
    EXPECT_TRUE(clipboard.GetText().empty());
  }
}

TEST_F(ClipboardTest, FileListFromAPeer) {
  PeerCopies("text/uri-list",
             "# copied\r\nfile:///tmp/a%20b.png\r\nfile:///home/%E6%97%A5%E6%9C%AC/c.txt\r\n"
             "https://example.invalid/x\r\nfile://localhost/srv/d\r\n");
  EXPECT_EQ(clipboard.GetFormat(), 3);
  ASSERT_TRUE(clipboard.ReadFiles());
  EXPECT_EQ(clipboard.GetFiles(),
            (std::vector<std::wstring>{L"/tmp/a b.png", L"/home/日本/c.txt", L"/srv/d"}));
  // A clipboard without files empties the stored list.
  clipboard.SetText(L"x");
  EXPECT_FALSE(clipboard.ReadFiles());
  EXPECT_TRUE(clipboard.GetFiles().empty());
}

TEST_F(ClipboardTest, ClearEmptiesTheClipboardWhoeverOwnsIt) {
  PeerCopies("UTF8_STRING", "held by the peer");
  ASSERT_EQ(clipboard.GetFormat(), 1);
  clipboard.Clear();
  EXPECT_EQ(clipboard.GetFormat(), 0);
  EXPECT_TRUE(clipboard.GetText().empty());
  int status = 0;
  PeerPastes("UTF8_STRING", &status);
  EXPECT_NE(status, 0);

  clipboard.SetText(L"ours");
  clipboard.Clear();
  EXPECT_EQ(clipboard.GetFormat(), 0);
  PeerPastes("UTF8_STRING", &status);
  EXPECT_NE(status, 0);
}

TEST(UriList, PathsRoundTripAndOnlyLocalFilesCount) {
  const std::vector<std::string> paths = {"/tmp/a b", "/日本/#1%.txt", "/x/y"};
  EXPECT_EQ(PathsFromUriList(UriListFromPaths(paths)), paths);
  EXPECT_EQ(PathsFromUriList("copy\nfile:///a\nfile://otherhost/b\nfile:///bad%2\nfile:///nul%00x\n"
                             "file:///c"),
            (std::vector<std::string>{"/a", "/c"}));
}
