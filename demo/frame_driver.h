#pragma once
// What drives the frames of a run that makes files instead of showing frames (stills, video
// captures): its clock and what it keeps of each frame. Without a driver the demo plays in
// real time on the sound's own clock.
#include "demo/frame_time.h"

class FrameDriver {
 public:
  virtual ~FrameDriver() = default;
  // Once, after loading and before the first frame; false ends the run at once.
  virtual bool Begin() { return true; }
  // Each frame before the sound's position is read: moves a virtual clock on. The first frame
  // (the one that starts the music) reads the position the music starts at.
  virtual void AdvanceClock(bool firstFrame) { (void)firstFrame; }
  // Before drawing: whether anybody keeps this frame's picture. Frames nobody keeps are run
  // with every call applied but nothing rasterised (each frame starts with a clear and nothing
  // reads an earlier frame's pixels, so the kept frames are exact).
  virtual bool WantsPicture(const FrameTime& time) { (void)time; return true; }
  // After the frame is drawn (overlays included) and before it is presented: keep what is
  // wanted of it. False ends the run after this frame.
  virtual bool FrameDone(const FrameTime& time) { (void)time; return true; }
  // The run's result once the frame loop has ended (0 when everything wanted was made).
  virtual int Finish() { return 0; }
};
