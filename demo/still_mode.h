#pragma once
// Stills: the piece run from its start on the virtual clock, writing the first frame that
// reaches each asked-for tick as DIR/tick-NNNNN.png, and ending after the last of them.
#include <memory>
#include <string>
#include <vector>

#include "demo/frame_driver.h"
#include "demo/virtual_clock.h"

// "tick-00820.png" for tick 820.
std::string StillFileName(int tick);
// "tick-00820.png, tick-04999.png": the files of the ticks, ascending, each once.
std::string StillFileList(std::vector<int> ticks);

class StillMode : public FrameDriver {
 public:
  StillMode(std::vector<int> ticks, std::string outDir, std::unique_ptr<VirtualClock> clock);

  bool Begin() override;
  void AdvanceClock(bool firstFrame) override;
  bool WantsPicture(const FrameTime& time) override;
  bool FrameDone(const FrameTime& time) override;
  int Finish() override;

 private:
  std::vector<int> m_ticks;  // ascending, without repeats
  size_t m_next = 0;         // the first tick not written yet
  std::string m_outDir;
  std::unique_ptr<VirtualClock> m_clock;
  bool m_failed = false;
};
