/*
 * Checks the per-frame rules of CSystem: what Update does on the first frame, after a close
 * request and after Exit, and how load and frame rate are measured. Scenes are only counted by the
 * fixture's stub graphics, and the timing tests replace the clock, so just the first test depends
 * on real time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine_fixture.h"
#include "platform/gpu_gl_device.h"

namespace {

// A clock the test moves by hand: the counter runs at 1 000 000 counts per second.
struct ManualClock : FrameClock {
  double counter = 0;
  // Separate from `counter`: the load test moves only the counter, the frame rate test only this.
  uint32_t ms = 0;
  double Counter() override { return counter; }
  double CounterFrequency() override { return 1e6; }
  uint32_t Milliseconds() override { return ms; }
};

using FrameUpdate = EngineFixture;

}  // namespace

TEST_F(FrameUpdate, FirstCallPostsSplashCloseWaitsAndDrawsNothingOld) {
  System().SetRunStateForTest(RunState::Started);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(System().Update());
  auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(elapsed, std::chrono::milliseconds(250));
  // No scene is open yet on the first call, so there is none to end; the second call ends the one
  // begun here.
  EXPECT_EQ(m_graphics->endScenes, 0);
  EXPECT_EQ(m_graphics->beginScenes, 1);
  EXPECT_EQ(m_slot->m_notifier->Peek(), kRequestSplashClose);
  m_slot->m_notifier->Done();
  EXPECT_EQ(System().GetRunState(), RunState::Running);
  EXPECT_TRUE(System().Update());
  EXPECT_EQ(m_graphics->endScenes, 1);
}

TEST_F(FrameUpdate, EachCloseRequestStopsExactlyOneUpdate) {
  System().SetRunStateForTest(RunState::Running);
  System().RequestClose();
  System().RequestClose();
  EXPECT_TRUE(gpu::FrameAbandoned()) << "the frame in progress is not drawn on";
  // Requests are counted, not merged: two of them stop two updates, and the third goes on.
  EXPECT_FALSE(System().Update());
  EXPECT_FALSE(System().Update());
  EXPECT_FALSE(gpu::FrameAbandoned()) << "a program that goes on draws again";
  EXPECT_TRUE(System().Update());
}

TEST_F(FrameUpdate, ExitIsFinalAndLeavesTheDeviceAlone) {
  System().SetRunStateForTest(RunState::Running);
  EXPECT_TRUE(System().Update());
  int ends = m_graphics->endScenes, begins = m_graphics->beginScenes;
  System().Exit();
  // Unlike a close request, Exit is not used up by the update it stops.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(System().Update());
  EXPECT_EQ(m_graphics->endScenes, ends);
  EXPECT_EQ(m_graphics->beginScenes, begins);
}

TEST_F(FrameUpdate, LoadIsSampledOnFrames1And31AndCapped) {
  ManualClock clock;
  System().SetClock(&clock);
  auto frame = [&](double microseconds) {
    System().BeginFrameTiming();
    clock.counter += microseconds;
    System().EndFrameTiming();
  };
  // 8000 / 16666.67 is 0.48, hence 48. The later frames of 20000 would give 120, which is capped
  // at 100.
  frame(8000);  // frame 1: 8 ms of a 16.67 ms frame
  EXPECT_DOUBLE_EQ(System().GetLoad(), 48.0);
  for (int i = 2; i <= 30; ++i) frame(20000);  // not sampled
  EXPECT_DOUBLE_EQ(System().GetLoad(), 48.0);
  frame(20000);  // frame 31
  EXPECT_DOUBLE_EQ(System().GetLoad(), 100.0);
  EXPECT_EQ(System().GetFrameCount(), 31);
}

TEST_F(FrameUpdate, FramesPerSecondCountsFramesBegunInEachFullSecond) {
  ManualClock clock;
  clock.ms = 5000;
  System().SetClock(&clock);
  System().BeginFrameTiming();  // the first second starts here
  EXPECT_EQ(System().GetFPS(), 1);
  // 59 steps of 16 ms reach 5944, still inside the first second, so the old figure stands. The
  // call at 6000 closes it with 1 + 59 = 60 frames and is not counted itself.
  for (int i = 0; i < 59; ++i) {
    clock.ms += 16;
    System().BeginFrameTiming();
  }
  EXPECT_EQ(System().GetFPS(), 1);
  clock.ms = 6000;
  System().BeginFrameTiming();
  EXPECT_EQ(System().GetFPS(), 60);
}
