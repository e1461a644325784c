#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/log.h"
#include "app/system.h"
#include "platform/text.h"

namespace {

// The file's text: UTF-8 when it is valid UTF-8 (a leading byte-order mark is dropped),
// otherwise code page 932. False when it cannot be read or decoded.
bool ReadText(const std::string& path, std::wstring& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  if (platform::IsValidUtf8(bytes)) {
    text = platform::FromUtf8(bytes);
    return true;
  }
  return platform::FromCp932(bytes, text);
}

template <typename T>
void Take(const boost::property_tree::wptree& tree, const wchar_t* key, T& value) {
  if (auto v = tree.get_optional<T>(key)) value = *v;
}

// Unsigned values must be plain decimal numbers; the stream conversion would also take a
// leading minus sign and wrap it around.
void TakeUnsigned(const boost::property_tree::wptree& tree, const wchar_t* key, uint32_t& value) {
  auto s = tree.get_optional<std::wstring>(key);
  if (!s) return;
  std::wstring t = *s;
  size_t b = t.find_first_not_of(L" \t"), e = t.find_last_not_of(L" \t");
  if (b == std::wstring::npos) return;
  t = t.substr(b, e - b + 1);
  if (t.empty() || t.size() > 10) return;
  uint64_t n = 0;
  for (wchar_t c : t) {
    if (c < L'0' || c > L'9') return;
    n = n * 10 + static_cast<uint64_t>(c - L'0');
  }
  if (n > 0xFFFFFFFFull) return;
  value = static_cast<uint32_t>(n);
}

}  // namespace

SystemConfig ReadConfig(const std::string& path) {
  SystemConfig config;
  std::wstring text;
  if (!ReadText(path, text)) return config;
  boost::property_tree::wptree tree;
  try {
    std::wistringstream stream(text);
    boost::property_tree::read_ini(stream, tree);
  } catch (const std::exception&) {
    return config;  // a malformed file leaves every default, silently
  }
  Take(tree, L"Window.sTitle", config.title);
  TakeUnsigned(tree, L"Window.uWidth", config.width);
  TakeUnsigned(tree, L"Window.uHeight", config.height);
  Take(tree, L"Window.bSizeable", config.sizeable);
  Take(tree, L"Window.bEnableDragDrop", config.dragDrop);
  Take(tree, L"Window.bDefaultCursor", config.defaultCursor);
  if (auto fullScreen = tree.get_optional<bool>(L"Window.bFullScreen")) {
    config.fullScreenKeyPresent = true;
    config.windowed = !*fullScreen;
    config.sizeable = config.sizeable && config.windowed;
    Log::Info(config.windowed ? L"ウィンドウモード" : L"フルスクリーン");
  }
  TakeUnsigned(tree, L"Graphics.uAASample", config.multiSample);
  Take(tree, L"Graphics.bGenerateMipmap", config.generateMipmap);
  if (auto splash = tree.get_optional<bool>(L"Splash.bShowSplashWindow")) {
    config.showSplash = *splash && config.windowed;
  }
  Take(tree, L"Splash.sSplashImageFile", config.splashImage);
  return config;
}
