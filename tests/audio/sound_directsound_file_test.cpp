// The fallback sound service reading a sound file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fallback_sound_fixture.h"
#include "support/temp_dir.h"

namespace {

// Writes a tiny sound file and loads it by both routes, directly and as a wave decoded beforehand,
// expecting the same frames and rate from each; a missing path must give an empty handle by either
// route.
TEST_F(OfflineService, CreateFromFileDecodesAndAMissingFileLeavesTheCounterAlone) {
  namespace fs = std::filesystem;
  const test_support::TempDir dir("plume_ds");
  const fs::path path = dir.File("sound.wav");
  {
    // A canonical 16-bit stereo RIFF WAVE of three frames at 22050 Hz.
    const int16_t pcm[6] = {100, -100, 200, -200, 300, -300};
    // Copies the bytes in host order, which matches RIFF's little-endian fields on a little-endian
    // machine.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream f(path, std::ios::binary);
    // The RIFF size counts what follows its own field: 36 header bytes plus 12 of samples, 48
    // here.
    f << "RIFF" << u32(36 + 12) << "WAVE" << "fmt " << u32(16) << u16(1) << u16(2) << u32(22050)
      << u32(22050 * 4) << u16(4) << u16(16) << "data" << u32(12);
    f.write(reinterpret_cast<const char*>(pcm), sizeof pcm);
  }
  EXPECT_TRUE(service.CreateFromFile((path.wstring() + L".missing")).IsEmpty());
  EXPECT_TRUE(service.CreateFromDecodedFile(Wave(path.wstring() + L".missing")).IsEmpty());
  Sound s = service.CreateFromFile(path.wstring(), 1, 2);
  // Getting id 1 shows that the two failed loads used up no ids.
  ASSERT_EQ(s.GetId(), 1u);
  // The same file decoded beforehand makes the same sound.
  Sound decoded = service.CreateFromDecodedFile(Wave(path.wstring()));
  ASSERT_EQ(decoded.GetId(), 2u);
  for (const Sound* sound : {&s, &decoded}) {
    const Wave& w = service.GetWave(*sound);
    EXPECT_EQ(w.samplingRate, 22050u);
    ASSERT_EQ(w.samples.size(), 3u);
    EXPECT_EQ(w.samples[2].left, 300);
    EXPECT_EQ(service.GetDeviceBuffer(*sound)->GetFormatRate(), 22050u);
  }
}

}  // namespace
