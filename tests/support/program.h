#pragma once
// Runs the real program from the staged tree in a working directory of its own (data/ and
// engine/ linked from the staged tree, its own config.ini and lock directory), with its log
// captured, and drives its window through the xwin helper.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display_turn.h"
#include "temp_dir.h"

namespace test_support {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Runs "xwin ARGS" and returns what it printed; *status gets its exit status.
inline std::string Xwin(const std::string& args, int* status = nullptr) {
  std::string cmd = Env("PLUME_TEST_TOOLS") + "/xwin " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int st = p ? pclose(p) : -1;
  if (status) *status = st;
  return out;
}

struct ProgramOptions {
  std::string config;  // contents of data/config.ini; none when empty
  std::vector<std::pair<std::string, std::string>> files{};  // path in the working dir, bytes
  std::vector<std::pair<std::string, std::string>> env{};    // extra environment; "" unsets
  std::vector<std::string> args{};                            // command-line arguments
  std::vector<std::string> removed{};  // paths in the working dir that the run must not find
  bool alone = false;  // runs a copy of the program in the working dir, without the modules
                       // staged beside the real one
};

class Program {
 public:
  explicit Program(const ProgramOptions& options) {
    namespace fs = std::filesystem;
    fs::create_directories(m_dir / "data");
    fs::create_directories(m_dir / "runtime");
    fs::path run = Env("PLUME_RUN_DIR");
    fs::create_directory_symlink(run / "engine", m_dir / "engine");
    for (const auto& e : fs::directory_iterator(run / "data"))
      if (e.path().filename() != "config.ini")
        fs::create_symlink(e.path(), m_dir / "data" / e.path().filename());
    if (!options.config.empty()) std::ofstream(m_dir / "data" / "config.ini") << options.config;
    for (const auto& [name, bytes] : options.files) {
      Unlink(name);
      std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    for (const std::string& name : options.removed) Unlink(name);
    std::string exe = (run / "far-lanterns").string(), log = (m_dir / "log.txt").string();
    if (options.alone) {
      fs::copy_file(exe, m_dir / "far-lanterns");
      exe = (m_dir / "far-lanterns").string();
    }
    std::string runtime = (m_dir / "runtime").string();
    // A program that keeps the display shows windows, which take the keyboard when they map,
    // and tests send keys to it: it has the display to itself.
    bool display = !Env("DISPLAY").empty();
    for (const auto& [name, value] : options.env)
      if (name == "DISPLAY") display = !value.empty();
    if (display) m_turn = std::make_unique<DisplayTurn>();
    m_pid = fork();
    if (m_pid == 0) {
      if (chdir(m_dir.c_str()) != 0) _exit(127);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);  // a lock directory of its own
      for (const auto& [name, value] : options.env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      if (!freopen(log.c_str(), "w", stderr)) _exit(127);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Signal(int sig) {
    if (m_pid > 0 && !m_exited) kill(m_pid, sig);
  }

  // The exit code, or -1000 when it did not end in time (-1000 less the signal when a signal
  // ended it).
  int Wait(int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Ended()) return m_code;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1000;
  }
  // Waits until the log holds a line starting with the prefix or the program has ended;
  // returns whether it ended (its exit code is then in *code).
  bool WaitForLineOrExit(const std::string& prefix, int seconds, int* code) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Ended()) {
        *code = m_code;
        return true;
      }
      if (Count(prefix) > 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::vector<std::string> Lines() const {
    std::ifstream in(m_dir / "log.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The program's working directory (files it writes with relative paths land here).
  const std::filesystem::path& Dir() const { return m_dir; }
  pid_t Pid() const { return m_pid; }
  // Lines starting with the prefix.
  size_t Count(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }
  // Waits until the log holds a line starting with the prefix.
  bool WaitFor(const std::string& prefix, int seconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Count(prefix) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  // Takes the path out of the working directory without touching the staged tree: linked
  // folders on the way become real folders of links, then the path's own link goes.
  void Unlink(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path at = m_dir;
    fs::path rel(name);
    for (auto it = rel.begin(); it != rel.end() && std::next(it) != rel.end(); ++it) {
      at /= *it;
      if (!fs::is_symlink(at)) continue;
      fs::path real = fs::read_symlink(at);
      fs::remove(at);
      fs::create_directory(at);
      for (const auto& e : fs::directory_iterator(real))
        fs::create_symlink(e.path(), at / e.path().filename());
    }
    fs::remove(m_dir / rel);
  }
  bool Ended() {
    if (m_exited) return true;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_exited = true;
    m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    return true;
  }
  // The working directory, removed with its contents when the program object goes.
  TempDir m_tmp{"plume_program"};
  std::unique_ptr<DisplayTurn> m_turn;  // held while the program may show windows
  const std::filesystem::path& m_dir = m_tmp.Path();
  pid_t m_pid = -1;
  bool m_exited = false;
  int m_code = -1000;
};

}  // namespace test_support
