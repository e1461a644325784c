// The shape of the source tree: which folders include which. Subsystem folders form layers
// (platform at the bottom, the demo at the top), so no folder may reach back into one that
// depends on it, and only platform/ names the system libraries it stands in for. (The build
// stops most stray system headers by itself; this also catches the ones it cannot hide and
// calls of the run-time loader.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kFolders = {"platform", "common", "image",  "audio",
                                           "graphics", "devices", "app", "demo"};

fs::path SourceDir() {
  const char* dir = std::getenv("PLUME_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path();
}

struct Include {
  std::string file;  // relative to the source tree
  int line;
  std::string target;  // what is between the quotes or angle brackets
  bool angled;
};

std::vector<Include> IncludesOf(const std::string& folder) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  fs::path root = SourceDir();
  if (!fs::is_directory(root / folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
    // The entry point is the executable's, not the engine's: it joins the engine and the demo.
    if (e.path() == root / "app" / "main.cpp") continue;
    std::ifstream in(e.path());
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
      ++n;
      std::smatch m;
      if (std::regex_search(text, m, kInclude)) {
        out.push_back({fs::relative(e.path(), root).string(), n, m[2].str(), m[1].str() == "<"});
      }
    }
  }
  return out;
}

// Folder -> the folders its files include (itself left out).
std::map<std::string, std::set<std::string>> FolderGraph(
    std::map<std::pair<std::string, std::string>, std::string>* example) {
  std::map<std::string, std::set<std::string>> graph;
  for (const std::string& folder : kFolders) {
    graph[folder];
    for (const Include& inc : IncludesOf(folder)) {
      if (inc.angled) continue;
      std::string to = inc.target.substr(0, inc.target.find('/'));
      if (to == folder || inc.target.find('/') == std::string::npos) continue;
      if (!graph.count(to) && std::find(kFolders.begin(), kFolders.end(), to) == kFolders.end())
        continue;
      graph[folder].insert(to);
      if (example) example->emplace(std::make_pair(folder, to), inc.file + ":" + std::to_string(inc.line));
    }
  }
  return graph;
}

}  // namespace

TEST(Layout, SubsystemFoldersIncludeEachOtherWithoutCycles) {
  ASSERT_FALSE(SourceDir().empty()) << "PLUME_SOURCE_DIR is not set";
  std::map<std::pair<std::string, std::string>, std::string> where;
  auto graph = FolderGraph(&where);
  // Depth-first search; a grey node met again closes a cycle.
  std::map<std::string, int> colour;  // 0 white, 1 grey, 2 black
  std::vector<std::string> path;
  std::vector<std::string> cycles;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    colour[node] = 1;
    path.push_back(node);
    for (const std::string& next : graph[node]) {
      if (colour[next] == 1) {
        std::string cycle;
        auto it = std::find(path.begin(), path.end(), next);
        for (; it != path.end(); ++it) {
          auto succ = std::next(it) == path.end() ? next : *std::next(it);
          cycle += *it + " -> " + succ + " (" + where[{*it, succ}] + ") ";
        }
        cycles.push_back(cycle);
      } else if (colour[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    colour[node] = 2;
  };
  for (const std::string& folder : kFolders)
    if (colour[folder] == 0) visit(folder);
  for (const std::string& c : cycles) ADD_FAILURE() << "include cycle: " << c;
}

TEST(Layout, LowerLayersNeverIncludeTheApplicationOrTheDemo) {
  std::map<std::pair<std::string, std::string>, std::string> where;
  auto graph = FolderGraph(&where);
  // Each folder with the folders it must not include.
  const std::map<std::string, std::set<std::string>> kForbidden = {
      {"platform", {"common", "image", "audio", "graphics", "devices", "app", "demo"}},
      {"common", {"image", "audio", "graphics", "devices", "app", "demo"}},
      {"image", {"audio", "graphics", "devices", "app", "demo"}},
      {"audio", {"app", "demo"}},
      {"graphics", {"app", "demo"}},
      {"devices", {"app", "demo"}},
      {"app", {"demo"}},
  };
  for (const auto& [folder, forbidden] : kForbidden)
    for (const std::string& to : graph[folder])
      EXPECT_EQ(forbidden.count(to), 0u) << folder << " includes " << to << " at " << where[{folder, to}];
}

TEST(Layout, OnlyThePlatformLayerUsesTheSystemLibraries) {
  static const std::regex kSystem(
      R"(^(SDL|GL/|EGL/|epoxy/|AL/|ft2build|freetype|fontconfig/|X11/|gtk/|gdk/|dlfcn|libav|libsw))");
  static const std::regex kLoader(R"(\b(dlopen|dlsym|dladdr|dlclose)\s*\()");
  fs::path root = SourceDir();
  for (const std::string& folder : kFolders) {
    if (folder == "platform") continue;
    for (const Include& inc : IncludesOf(folder)) {
      if (!inc.angled) continue;
      EXPECT_FALSE(std::regex_search(inc.target, kSystem))
          << inc.file << ":" << inc.line << " includes <" << inc.target << ">";
      // OpenCV is the camera's own dependency.
      const bool camera = inc.file.rfind("devices/camera", 0) == 0;
      EXPECT_FALSE(!camera && inc.target.rfind("opencv2/", 0) == 0)
          << inc.file << ":" << inc.line << " includes <" << inc.target << ">";
    }
    for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path());
      std::string text;
      int n = 0;
      while (std::getline(in, text)) {
        ++n;
        EXPECT_FALSE(std::regex_search(text, kLoader))
            << fs::relative(e.path(), root).string() << ":" << n << " loads libraries itself";
      }
    }
  }
}
