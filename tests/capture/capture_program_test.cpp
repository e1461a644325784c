// The real program capturing a short range of the piece at a tiny size, decoded back: the
// frames and the sound of exactly the bars asked for, and the fade to white that ends bar 8
// landing on the frames of the bar change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "demo/capture.h"
#include "platform/media_reader.h"
#include "support/program.h"

using test_support::Program;
using test_support::ProgramOptions;

namespace {

std::string Log(const Program& p) {
  std::string log;
  for (const std::string& line : p.Lines()) log += line + "\n";
  return log;
}

TEST(CaptureProgram, TwoBarsDecodeToTheirFramesAndSound) {
  constexpr int kFps = 30, kRate = 44100;
  ProgramOptions options;
  // No display needed: the capture draws offscreen.
  options.env = {{"DISPLAY", ""}};
  options.args = {"--capture", "bars.mp4", "--size", "96x54", "--fps", std::to_string(kFps),
                  "--from-bar", "8", "--to-bar", "10"};
  Program program(options);
  ASSERT_EQ(program.Wait(300), 0) << Log(program);

  platform::MediaFile file;
  std::string error;
  ASSERT_TRUE(platform::ReadMediaFile((program.Dir() / "bars.mp4").string(), &file, &error))
      << error;
  EXPECT_EQ(file.videoCodec, "h264");
  EXPECT_EQ(file.pixelFormat, "yuv420p");
  EXPECT_EQ(file.audioCodec, "aac");
  EXPECT_EQ(file.width, 96);
  EXPECT_EQ(file.height, 54);
  EXPECT_EQ(file.sampleRate, kRate);

  // Frames whose sound position lies in [start of bar 8, start of bar 10).
  const int64_t first = (BarStartSample(8, kRate) * kFps + kRate - 1) / kRate;
  const int64_t end = (BarStartSample(10, kRate) * kFps + kRate - 1) / kRate;
  EXPECT_EQ(static_cast<int64_t>(file.pictures.size()), end - first);
  EXPECT_EQ(static_cast<int64_t>(file.samples.size() / 2),
            FrameStartSample(end, kRate, kFps) - FrameStartSample(first, kRate, kFps));

  // The white fade peaks where bar 9 begins: the frame drawn at the bar change's sound
  // position, give or take the one frame the demo's clock lags the sound.
  ASSERT_FALSE(file.pictures.empty());
  auto brightest = std::max_element(
      file.pictures.begin(), file.pictures.end(),
      [](const auto& a, const auto& b) { return a.meanLuma < b.meanLuma; });
  const int64_t bar9 = (BarStartSample(9, kRate) * kFps + kRate - 1) / kRate - first;
  EXPECT_GT(brightest->meanLuma, 230.0);
  EXPECT_NEAR(static_cast<double>(brightest->index), static_cast<double>(bar9), 1.0);
}

// A file that cannot be written, or a program without its encoder module beside it: one line
// naming the cause and exit status 2 before the engine starts.
TEST(CaptureProgram, AnUnwritableFileOrAMissingEncoderEndsTheProgramBeforeAnything) {
  struct Case {
    const char* out;
    bool alone;
    const char* named;
  };
  for (const Case& c : {Case{"/nonexistent-folder/out.mp4", false, "/nonexistent-folder/out.mp4"},
                        Case{"out.mp4", true, "libplume_encoder.so"}}) {
    SCOPED_TRACE(c.named);
    ProgramOptions options;
    options.env = {{"DISPLAY", ""}};
    options.args = {"--capture", c.out, "--size", "96x54"};
    options.alone = c.alone;
    Program program(options);
    EXPECT_EQ(program.Wait(30), 2);
    const std::string log = Log(program);
    EXPECT_NE(log.find(c.named), std::string::npos) << log;
    // Nothing started: no line of the engine's log.
    EXPECT_EQ(log.find("[info]"), std::string::npos) << log;
  }
}

}  // namespace
