/*
 * Chooses which frames of a run become picture files and decides when the run is over. The
 * constructor puts the asked-for ticks in ascending order and m_next walks through them:
 * WantsPicture compares the frame's tick with the one m_next points at, and FrameDone writes the
 * files and moves it on. A failure to start, read or write sets m_failed, which Finish turns into
 * a result of 1.
 */
#include "demo/still_mode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "app/engine.h"
#include "image/image.h"
#include "image/png_memory.h"

std::string StillFileName(int tick) {
  char name[32];
  // Five digits are a minimum, so tick 123456 gives a longer name; 32 bytes hold the name of any
  // int.
  std::snprintf(name, sizeof name, "tick-%05d.png", tick);
  return name;
}

std::string StillFileList(std::vector<int> ticks) {
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  std::string list;
  for (int tick : ticks) list += (list.empty() ? "" : ", ") + StillFileName(tick);
  return list;
}

StillMode::StillMode(std::vector<int> ticks, std::string outDir,
                     std::unique_ptr<VirtualClock> clock)
    : m_ticks(std::move(ticks)), m_outDir(std::move(outDir)), m_clock(std::move(clock)) {
  // std::unique drops only neighbouring repeats, so the sort comes first. The loop in FrameDone
  // also relies on the ascending order to stop at the first tick not reached.
  std::sort(m_ticks.begin(), m_ticks.end());
  m_ticks.erase(std::unique(m_ticks.begin(), m_ticks.end()), m_ticks.end());
}

bool StillMode::Begin() {
  if (!m_clock) {
    std::cerr << "far-lanterns: stills need the offline sound device, which could not start\n";
    m_failed = true;
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(m_outDir, error);
  if (error) {
    std::cerr << "far-lanterns: cannot create " << m_outDir << ": " << error.message() << "\n";
    m_failed = true;
    return false;
  }
  // With no ticks the run stops here without m_failed, so Finish returns 0.
  return !m_ticks.empty();
}

void StillMode::AdvanceClock(bool firstFrame) {
  if (!firstFrame) m_clock->Advance();
}

bool StillMode::WantsPicture(const FrameTime& time) {
  return m_next < m_ticks.size() && time.tick >= m_ticks[m_next];
}

bool StillMode::FrameDone(const FrameTime& time) {
  if (!WantsPicture(time)) return true;
  Engine& engine = GetEngine();
  // The 2D batch is drawn when the frame ends; draw it now so the picture holds the overlays.
  engine.m_sprite->Flush();
  Image picture;
  if (!engine.m_graphics->CaptureBackBuffer(&picture)) {
    std::cerr << "far-lanterns: the frame at tick " << time.tick << " could not be read\n";
    m_failed = true;
    return false;
  }
  // What the window shows is opaque whatever the back buffer's alpha holds.
  for (uint32_t& p : picture.pixels) p |= 0xFF000000u;
  // Encoded once, before the loop: with ticks 100 and 105 asked for and a frame at 110, both files
  // get these same bytes.
  const std::string png = EncodePngBytes(picture);
  // One frame serves every asked-for tick it reaches.
  while (m_next < m_ticks.size() && time.tick >= m_ticks[m_next]) {
    const std::filesystem::path path =
        std::filesystem::path(m_outDir) / StillFileName(m_ticks[m_next]);
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (png.empty() || !out) {
      std::cerr << "far-lanterns: cannot write " << path.string() << "\n";
      m_failed = true;
      return false;
    }
    ++m_next;
  }
  // False ends the run once the last tick is written.
  return m_next < m_ticks.size();
}

int StillMode::Finish() {
  if (m_failed) return 1;
  if (m_next < m_ticks.size()) {
    const std::vector<int> missing(m_ticks.begin() + static_cast<std::ptrdiff_t>(m_next),
                                   m_ticks.end());
    std::cerr << "far-lanterns: the run ended before tick " << m_ticks[m_next]
              << "; not written in " << m_outDir << ": " << StillFileList(missing) << "\n";
    return 1;
  }
  return 0;
}
