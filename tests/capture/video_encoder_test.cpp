// The MP4 writer, checked by decoding what it wrote: every frame comes back in order at its
// time, the sound comes back sample for sample in length and close in value, and a file that
// cannot be written is refused before anything is encoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/media_reader.h"
#include "platform/video_encoder.h"

namespace {

namespace fs = std::filesystem;

fs::path TempFile(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("plume_capture_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// Frame n: a horizontal grey ramp whose left half is lit in proportion to n, so that neighbouring
// frames differ and a swapped or dropped frame changes the mean brightness sequence.
std::vector<uint32_t> SyntheticFrame(int width, int height, int n, int count) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  const uint32_t level = static_cast<uint32_t>(255 * n / (count - 1));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t v = x < width / 2 ? level : static_cast<uint32_t>(x * 255 / (width - 1));
      px[static_cast<size_t>(y) * width + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return px;
}

// A 441 Hz tone: left sine, right inverted.
std::vector<int16_t> Tone(int64_t first, int count, int rate) {
  std::vector<int16_t> s;
  for (int i = 0; i < count; ++i) {
    const double v = 12000 * std::sin(2 * M_PI * 441.0 * static_cast<double>(first + i) / rate);
    s.push_back(static_cast<int16_t>(std::lrint(v)));
    s.push_back(static_cast<int16_t>(std::lrint(-v)));
  }
  return s;
}

struct Case {
  int fps;
  int frames;
};

class EncoderRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(EncoderRoundTrip, FramesTimesAndSoundComeBackExactly) {
  const Case c = GetParam();
  const int rate = 44100, width = 96, height = 54;
  platform::VideoEncoderSettings s;
  s.path = TempFile("round_trip_" + std::to_string(c.fps) + ".mp4").string();
  s.width = width;
  s.height = height;
  s.fps = c.fps;
  s.sampleRate = rate;
  s.preset = "veryfast";
  std::string error;
  auto encoder = platform::VideoEncoder::Open(s, &error);
  ASSERT_TRUE(encoder) << error;
  // Each frame carries the samples up to its end rounded to whole samples, as a capture does
  // when rate / fps is not an integer (44100 / 24 = 1837.5).
  int64_t handed = 0;
  for (int n = 0; n < c.frames; ++n) {
    const int64_t end = (static_cast<int64_t>(n) + 1) * rate / c.fps;
    ASSERT_TRUE(encoder->PushFrame(SyntheticFrame(width, height, n, c.frames),
                                   Tone(handed, static_cast<int>(end - handed), rate)));
    handed = end;
  }
  ASSERT_TRUE(encoder->Finish(&error)) << error;
  EXPECT_EQ(encoder->Times().frames, c.frames);
  EXPECT_EQ(encoder->Times().samples, handed);

  platform::MediaFile file;
  ASSERT_TRUE(platform::ReadMediaFile(s.path, &file, &error, {0, c.frames - 1})) << error;
  EXPECT_EQ(file.videoCodec, "h264");
  EXPECT_EQ(file.pixelFormat, "yuv420p");
  EXPECT_EQ(file.audioCodec, "aac");
  EXPECT_EQ(file.width, width);
  EXPECT_EQ(file.height, height);
  EXPECT_EQ(file.sampleRate, rate);
  EXPECT_EQ(file.channels, 2);
  EXPECT_EQ(file.fpsNum * 1.0 / file.fpsDen, c.fps);
  ASSERT_EQ(file.pictures.size(), static_cast<size_t>(c.frames));
  for (const auto& p : file.pictures)
    EXPECT_NEAR(p.time, static_cast<double>(p.index) / c.fps, 1e-6) << "frame " << p.index;
  // Brightness rises frame by frame, so the order is kept.
  for (size_t i = 1; i < file.pictures.size(); ++i)
    EXPECT_GT(file.pictures[i].meanLuma, file.pictures[i - 1].meanLuma) << "frame " << i;
  // The first frame's dark half and the last frame's white half decode close to what went in.
  const auto& first = file.pictures.front().pixels;
  const auto& last = file.pictures.back().pixels;
  ASSERT_EQ(first.size(), static_cast<size_t>(width * height));
  const size_t mid = static_cast<size_t>(height / 2) * width + width / 4;
  EXPECT_NEAR(static_cast<int>(first[mid] & 0xFF), 0, 3);
  EXPECT_NEAR(static_cast<int>(last[mid] & 0xFF), 255, 3);

  // Sound: exactly as many sample frames as were handed over, starting at time 0, and close to
  // the tone (AAC is lossy; the error stays far below the signal).
  EXPECT_NEAR(file.audioStart, 0.0, 1e-9);
  ASSERT_EQ(file.samples.size(), static_cast<size_t>(handed) * 2);
  const std::vector<int16_t> expected = Tone(0, static_cast<int>(handed), rate);
  double err = 0, sig = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    err += std::pow(file.samples[i] - expected[i], 2);
    sig += std::pow(expected[i], 2);
  }
  EXPECT_LT(err / sig, 0.01) << "signal to noise below 20 dB";
  // The container's duration is the longer of the two streams, here the sound.
  EXPECT_NEAR(file.duration, static_cast<double>(handed) / rate, 1.0 / c.fps);
  fs::remove(s.path);
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderRoundTrip,
                         ::testing::Values(Case{60, 45}, Case{24, 29}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.fps) + "fps";
                         });

TEST(VideoEncoder, RefusesWhatItCannotDoBeforeEncodingAnything) {
  struct Bad {
    std::string path;
    int width, height;
    const char* reason;
  };
  const std::string dir = TempFile("x").parent_path().string();
  const Bad cases[] = {
      {"/nonexistent-dir/out.mp4", 64, 36, "cannot write"},
      {dir, 64, 36, "cannot write"},  // a directory
      {dir + "/odd.mp4", 63, 36, "even"},
      {dir + "/zero.mp4", 0, 36, "even"},
  };
  for (const Bad& b : cases) {
    platform::VideoEncoderSettings s;
    s.path = b.path;
    s.width = b.width;
    s.height = b.height;
    std::string error;
    EXPECT_FALSE(platform::VideoEncoder::Open(s, &error)) << b.path;
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
  EXPECT_FALSE(fs::exists(dir + "/odd.mp4"));
}

TEST(VideoEncoder, AFileFinishedEarlyPlaysWhatWasPushed) {
  platform::VideoEncoderSettings s;
  s.path = TempFile("early.mp4").string();
  s.width = 32;
  s.height = 32;
  s.preset = "veryfast";
  std::string error;
  {
    auto encoder = platform::VideoEncoder::Open(s, &error);
    ASSERT_TRUE(encoder) << error;
    for (int n = 0; n < 7; ++n) ASSERT_TRUE(encoder->PushFrame(SyntheticFrame(32, 32, n, 7), Tone(n * 735, 735, 44100)));
    // Destroyed without Finish, as when a capture is stopped.
  }
  platform::MediaFile file;
  ASSERT_TRUE(platform::ReadMediaFile(s.path, &file, &error)) << error;
  EXPECT_EQ(file.pictures.size(), 7u);
  EXPECT_EQ(file.samples.size(), 7u * 735 * 2);
  fs::remove(s.path);
}

TEST(MediaReader, AMissingOrBrokenFileIsAnError) {
  const fs::path broken = TempFile("broken.mp4");
  { std::ofstream(broken) << "not a video"; }
  platform::MediaFile file;
  std::string error;
  EXPECT_FALSE(platform::ReadMediaFile(TempFile("missing.mp4").string(), &file, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::ReadMediaFile(broken.string(), &file, &error));
  fs::remove(broken);
}

}  // namespace
