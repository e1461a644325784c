#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "demo/capture.h"
#include "platform/media_reader.h"

namespace {

TEST(CaptureSpan, BarsStartWhereTheBeatClockSaysTheyDo) {
  // At 44 100 Hz a bar is 75600 samples and bar 0 begins 61500 samples before the music.
  EXPECT_EQ(BarStartSample(0, 44100), -61500);
  EXPECT_EQ(BarStartSample(9, 44100), 9 * 75600 - 61500);
  // 48 kHz: 20571 samples a beat, 82284 a bar.
  EXPECT_EQ(BarStartSample(41, 48000), 41 * 82284 - 61500);
  EXPECT_EQ(FrameStartSample(843, 44100, 60), 843 * 735);
  // 24 fps at 44 100 Hz is 1837.5 samples a frame: the positions alternate 1837 and 1838.
  EXPECT_EQ(FrameStartSample(1, 44100, 24), 1837);
  EXPECT_EQ(FrameStartSample(2, 44100, 24), 3675);
}

struct SpanCase {
  int from, to, rate, fps;
  int64_t sound;
  int64_t firstFrame, endFrame, firstSample, endSample;
};

TEST(CaptureSpan, KeepsTheFramesFromTheStartOfOneBarToTheStartOfAnother) {
  const int64_t L = 5'700'000;  // about 129 s
  const SpanCase cases[] = {
      // Whole piece: every frame drawn before the sound ends; the sound is the whole track.
      {-1, -1, 44100, 60, L, 0, (L + 734) / 735, 0, L},
      // Bar 9 starts at sample 618900: frame 842 starts at 618870 (before), 843 at 619605.
      {9, 17, 44100, 60, L, 843, (17 * 75600 - 61500 + 734) / 735, 843 * 735,
       (17 * 75600 - 61500 + 734) / 735 * 735},
      // Bar 0 starts before the music: the capture starts at its first sample.
      {0, 1, 44100, 60, L, 0, 20, 0, 20 * 735},
      // A range running past the end stops with the sound.
      {70, 500, 44100, 60, L, (70 * 75600 - 61500 + 734) / 735, (L + 734) / 735,
       (70 * 75600 - 61500 + 734) / 735 * 735, L},
      // 24 fps: frame n at floor(n * 1837.5).
      {-1, 1, 44100, 24, L, 0, 8, 0, 14700},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " at " +
                 std::to_string(c.fps));
    CaptureSpan span;
    std::string error;
    ASSERT_TRUE(ComputeCaptureSpan(c.from, c.to, c.rate, c.fps, c.sound, &span, &error)) << error;
    EXPECT_EQ(span.firstFrame, c.firstFrame);
    EXPECT_EQ(span.endFrame, c.endFrame);
    EXPECT_EQ(span.firstSample, c.firstSample);
    EXPECT_EQ(span.endSample, c.endSample);
    // The kept frames are exactly those whose position lies in the range.
    EXPECT_GE(FrameStartSample(span.firstFrame, c.rate, c.fps), std::max<int64_t>(0, c.from >= 0 ? BarStartSample(c.from, c.rate) : 0));
    if (span.firstFrame > 0) {
      EXPECT_LT(FrameStartSample(span.firstFrame - 1, c.rate, c.fps),
                std::max<int64_t>(0, BarStartSample(c.from, c.rate)));
    }
  }
}

TEST(CaptureSpan, BarsPastTheEndAreRefused) {
  CaptureSpan span;
  std::string error;
  EXPECT_FALSE(ComputeCaptureSpan(200, -1, 44100, 60, 5'700'000, &span, &error));
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
  EXPECT_FALSE(ComputeCaptureSpan(-1, -1, 44100, 60, 0, &span, &error));
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("capture_span_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// A capture fed with synthetic frames: only the frames of the span land in the file, with
// exactly their share of the sound.
TEST(VideoCapture, WritesTheSpanWithItsSound) {
  CommandLine line;
  line.mode = CommandLine::Mode::Capture;
  line.captureFile = TempPath("span.mp4");
  line.fps = 30;
  line.fromBar = 1;
  line.toBar = 2;
  const int rate = 44100, w = 64, h = 36;
  std::string error;
  auto capture = VideoCapture::Open(line, w, h, rate, &error);
  ASSERT_TRUE(capture) << error;
  ASSERT_TRUE(capture->Begin(10 * 75600, &error)) << error;
  const CaptureSpan span = capture->Span();
  // Bar 1 starts at 14100, bar 2 at 89700: frames 10 (14700) to 61 (89670).
  EXPECT_EQ(span.firstFrame, 10);
  EXPECT_EQ(span.endFrame, 62);
  for (int64_t n = 0; n < span.endFrame + 5; ++n) {
    EXPECT_EQ(capture->Draws(n), n >= 10);
    Image picture(w, h);
    for (uint32_t& p : picture.pixels) p = 0xFF000000u | static_cast<uint32_t>(n * 4) << 8;
    const int64_t count = FrameStartSample(n + 1, rate, 30) - FrameStartSample(n, rate, 30);
    std::vector<int16_t> sound(count * 2, static_cast<int16_t>(n * 100));
    ASSERT_TRUE(capture->AddFrame(n, std::move(picture), sound));
  }
  ASSERT_TRUE(capture->Finish(false, &error)) << error;

  platform::MediaFile file;
  ASSERT_TRUE(platform::ReadMediaFile(line.captureFile, &file, &error)) << error;
  EXPECT_EQ(file.videoCodec, "h264");
  EXPECT_EQ(file.audioCodec, "aac");
  EXPECT_EQ(static_cast<int64_t>(file.pictures.size()), span.Frames());
  EXPECT_EQ(static_cast<int64_t>(file.samples.size() / 2), span.endSample - span.firstSample);
  // The first picture is frame 10's green, the last frame 60's.
  ASSERT_FALSE(file.pictures.empty());
  EXPECT_LT(file.pictures.front().meanLuma, file.pictures.back().meanLuma);
  std::remove(line.captureFile.c_str());
}

TEST(VideoCapture, AnUnwritableFileIsRefusedBeforeAnyFrame) {
  CommandLine line;
  line.mode = CommandLine::Mode::Capture;
  line.captureFile = "/nonexistent-folder/out.mp4";
  std::string error;
  EXPECT_FALSE(VideoCapture::Open(line, 64, 36, 44100, &error));
  EXPECT_NE(error.find("/nonexistent-folder/out.mp4"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

}  // namespace
