// Decoding: the rate rules, the tone, the WAVE reader, the choice of decoder, Ogg and mp3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "audio/mp3_library.h"
#include "audio/wave.h"
#include "audio_fixtures.h"

using namespace audio_test;

// Exercises decoding end to end: most tests write or generate a small audio file in a temporary
// directory, pass its path to Decode, and compare the frame count, rate and channel values of the
// resulting Wave. WAVE input is built byte by byte from a WaveSpec, while the Ogg and mp3 suites
// run sox and lame once per suite and share the results through static members. Bad input is
// expected to come back as an empty Wave, not as an error. Pitch and level checks on lossy formats
// use tolerances, but their frame counts must match exactly.
TEST(WaveRate, SetSamplingRateClampsAndZeroKeeps) {
  struct Case {
    uint32_t in, expected;
  } cases[] = {{0, 44100},     {3999, 4000},     {4000, 4000},    {22050, 22050},
               {191999, 191999}, {192000, 192000}, {4000000, 192000}};
  for (const Case& c : cases) {
    Wave w;
    EXPECT_EQ(w.SetSamplingRate(c.in), c.expected) << c.in;
    EXPECT_EQ(w.samplingRate, c.expected) << c.in;
  }
  Wave w;
  // Zero keeps whatever rate is set, not a fixed default: the table's first case gives 44100
  // because a new Wave starts there, and here 8000 survives.
  w.SetSamplingRate(8000);
  EXPECT_EQ(w.SetSamplingRate(0), 8000u);
}

// At 44100 Hz, 22050 frames make half a second of sound.
TEST(WaveTone, Is22050FramesOfEqualChannelsPeakingAt32766) {
  Wave t = Wave::MakeTone(440);
  ASSERT_EQ(t.samples.size(), 22050u);
  EXPECT_EQ(t.samplingRate, 44100u);
  EXPECT_EQ(t.samples[0].left, 0);
  int lo = 0, hi = 0;
  for (const WaveSample& s : t.samples) {
    // Being fatal, this stops at the first unequal frame instead of reporting thousands.
    ASSERT_EQ(s.left, s.right);
    lo = std::min<int>(lo, s.left);
    hi = std::max<int>(hi, s.left);
  }
  // The peak is one below the 32767 scale because no frame falls exactly on a crest: a quarter
  // period would need 88n = 2205(4k + 1), an even number equal to an odd one. Truncation toward
  // zero then gives 32766, and -32766 on the negative side.
  EXPECT_EQ(hi, 32766);
  EXPECT_EQ(lo, -32766);
  // Frame 25 by the formula, truncated toward zero.
  EXPECT_EQ(t.samples[25].left,
            static_cast<int16_t>(std::sin(25 * 440 * (1.0 / 44100) * M_PI * 2) * 32767));
  EXPECT_NEAR(Frequency(t.samples, 44100), 440.0, 3.0);
}

TEST(WaveReader, LayoutsAndChunks) {
  // Little-endian 16-bit values: 1, 32767, -32768, -2. As stereo they make two frames, as mono
  // four.
  const std::vector<uint8_t> pcm16 = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF};
  struct Case {
    const char* name;
    WaveSpec spec;
    size_t frames;
    // May be shorter than the frame count; only the frames listed here are compared.
    std::vector<WaveSample> first;  // leading frames expected
    uint32_t rate;
  };
  // Fields not set here keep WaveSpec's defaults, and the 22050 expected in most rows depends on
  // the default rate.
  auto spec = [](uint16_t ch, uint16_t bits, std::vector<uint8_t> data, int extra = 0) {
    WaveSpec s;
    s.channels = ch;
    s.bits = bits;
    s.data = std::move(data);
    s.extraChunks = extra;
    return s;
  };
  // 8-bit samples are unsigned and become (v - 128) * 256, so 0 gives -32768, 129 gives 256 and
  // 255 gives 32512. Bytes that do not fill a whole frame are dropped, such as the trailing 0x20
  // and 7. A rate of 44100 in an empty result means the header's rate was not taken over; the
  // 24-bit row differs, since its rate is kept although no frames are read.
  std::vector<Case> cases = {
      {"16-bit stereo", spec(2, 16, pcm16), 2, {{1, 32767}, {-32768, -2}}, 22050},
      {"16-bit mono", spec(1, 16, pcm16), 4, {{1, 1}, {32767, 32767}, {-32768, -32768}}, 22050},
      {"16-bit mono odd byte", spec(1, 16, {0x10, 0x00, 0x20}), 1, {{16, 16}}, 22050},
      {"8-bit mono", spec(1, 8, {0, 128, 255}), 3, {{-32768, -32768}, {0, 0}, {32512, 32512}},
       22050},
      {"8-bit stereo", spec(2, 8, {0, 255, 128, 129, 7}), 2, {{-32768, 32512}, {0, 256}}, 22050},
      {"6 channels at 16 bits read as stereo", spec(6, 16, pcm16), 2, {{1, 32767}}, 22050},
      {"two chunks before data", spec(2, 16, pcm16, 2), 2, {{1, 32767}, {-32768, -2}}, 22050},
      {"ten chunks before data", spec(2, 16, pcm16, 10), 2, {{1, 32767}}, 22050},
      {"eleven chunks before data", spec(2, 16, pcm16, 11), 0, {}, 44100},
      {"24-bit keeps the rate", spec(2, 24, {1, 2, 3, 4, 5, 6}), 0, {}, 22050},
  };
  WaveSpec fmt18 = spec(2, 16, pcm16);
  fmt18.fmtSize = 18;
  cases.push_back({"18-byte format chunk", fmt18, 0, {}, 44100});
  WaveSpec floatTag = spec(2, 16, pcm16);
  floatTag.formatTag = 3;
  cases.push_back({"non-PCM tag", floatTag, 0, {}, 44100});
  // The header's rate obeys the same limits as SetSamplingRate, so 100 is raised to 4000.
  WaveSpec lowRate = spec(1, 16, pcm16);
  lowRate.rate = 100;
  cases.push_back({"rate clamped", lowRate, 4, {{1, 1}}, 4000});
  // A header claiming more data than the file holds: only what the file holds is read.
  WaveSpec lying = spec(2, 16, pcm16);
  lying.declaredDataSize = 0x7FFFFFF0;
  cases.push_back({"data size beyond the file", lying, 2, {{1, 32767}, {-32768, -2}}, 22050});

  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.FileString("case.wav");
    WriteFile(path, MakeWaveBytes(c.spec));
    Wave w = Decode(path);
    EXPECT_EQ(w.samples.size(), c.frames) << c.name;
    EXPECT_EQ(w.samplingRate, c.rate) << c.name;
    // Bounded by both sizes, so a result that is too short fails the count check above without
    // being read past its end.
    for (size_t i = 0; i < c.first.size() && i < w.samples.size(); ++i) {
      EXPECT_EQ(w.samples[i].left, c.first[i].left) << c.name << " frame " << i;
      EXPECT_EQ(w.samples[i].right, c.first[i].right) << c.name << " frame " << i;
    }
  }
}

TEST(WaveReader, ShortAndForeignFilesGiveEmptyWaves) {
  TempDir dir;
  std::vector<uint8_t> full = MakeWaveBytes(WaveSpec{});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"three bytes", {'R', 'I', 'F'}},
      {"header cut at 40 bytes", std::vector<uint8_t>(full.begin(), full.begin() + 40)},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
  };
  for (const Case& c : cases) {
    WriteFile(dir.FileString("x.wav"), c.bytes);
    Wave w = Decode(dir.FileString("x.wav"));
    EXPECT_TRUE(w.IsEmpty()) << c.name;
    EXPECT_EQ(w.samplingRate, 44100u) << c.name;
  }
  EXPECT_TRUE(Decode(dir.FileString("missing.wav")).IsEmpty());
  EXPECT_TRUE(Decode(dir.FileString("missing.mp3")).IsEmpty());
}

// The fixtures are static because gtest calls SetUpTestSuite before any test object exists. Tests
// share the directory, so each writes its own files under new names and leaves the generated ones
// unchanged.
class OggFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    // Expected frame counts are rate times length: 22050 * 0.5 = 11025, 32000 * 0.25 = 8000 and
    // 16000 * 0.3 = 4800. The chain stops at the first command that fails.
    ok = Shell("sox -n -r 22050 -c 1 " + dir->FileString("mono.ogg") + " synth 0.5 sine 500") &&
         Shell("sox -n -r 32000 -c 2 " + dir->FileString("stereo.ogg") + " synth 0.25 sine 300 sine 900") &&
         Shell("sox -n -r 16000 -c 6 " + dir->FileString("six.ogg") + " synth 0.3 sine 440");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so a missing tool is reported by this
  // message and not as a decoding error.
  void SetUp() override { ASSERT_TRUE(ok) << "sox could not make the Ogg fixtures"; }
  static TempDir* dir;
  static bool ok;
};
TempDir* OggFiles::dir = nullptr;
bool OggFiles::ok = false;

TEST_F(OggFiles, MonoStereoAndSixChannels) {
  Wave mono = Decode(dir->FileString("mono.ogg"));
  EXPECT_EQ(mono.samplingRate, 22050u);
  EXPECT_EQ(mono.samples.size(), 11025u);
  bool equal = true;
  // Collects the result over all frames, so a mismatch gives one failure instead of one per frame.
  for (const WaveSample& s : mono.samples) equal &= s.left == s.right;
  EXPECT_TRUE(equal);
  EXPECT_NEAR(Frequency(mono.samples, 22050), 500.0, 10.0);
  EXPECT_GT(Peak(mono.samples), 20000);

  Wave stereo = Decode(dir->FileString("stereo.ogg"));
  EXPECT_EQ(stereo.samplingRate, 32000u);
  EXPECT_EQ(stereo.samples.size(), 8000u);
  // The last argument picks the channel: true is left, where sox put the 300 Hz tone, and false is
  // right.
  EXPECT_NEAR(Frequency(stereo.samples, 32000, true), 300.0, 10.0);
  EXPECT_NEAR(Frequency(stereo.samples, 32000, false), 900.0, 15.0);

  // More than two channels: silence of the stream's length at its rate.
  Wave six = Decode(dir->FileString("six.ogg"));
  EXPECT_EQ(six.samplingRate, 16000u);
  EXPECT_EQ(six.samples.size(), 4800u);
  EXPECT_EQ(Peak(six.samples, true), 0);
  EXPECT_EQ(Peak(six.samples, false), 0);
}

TEST_F(OggFiles, ChoiceOfDecoderLooksAtContentFirst) {
  // Ogg content under an mp3 name is still Ogg.
  ASSERT_TRUE(Shell("cp " + dir->FileString("mono.ogg") + " " + dir->FileString("ogg_named.mp3")));
  EXPECT_EQ(Decode(dir->FileString("ogg_named.mp3")).samples.size(), 11025u);
  // The extension test is case-sensitive: neither RIFF nor Ogg, upper-case name → nothing.
  WriteFile(dir->FileString("noise.MP3"), std::vector<uint8_t>(3000, 0x55));
  EXPECT_TRUE(Decode(dir->FileString("noise.MP3")).IsEmpty());
}

TEST_F(OggFiles, MalformedOggGivesEmptyWave) {
  std::ifstream in(dir->FileString("stereo.ogg"), std::ios::binary);
  // The empty braces make a default iterator, which marks the end of the stream, so the whole file
  // is read.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Guards the 60-byte cut below, which needs at least that many bytes.
  ASSERT_GT(bytes.size(), 200u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"signature only", {'O', 'g', 'g', 'S'}},
      {"cut inside the headers", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)},
      {"garbage after the signature", [] {
         std::vector<uint8_t> b = {'O', 'g', 'g', 'S'};
         // The cast keeps the low eight bits, giving the same varied bytes on every run.
         for (int i = 0; i < 5000; ++i) b.push_back(static_cast<uint8_t>(i * 37));
         return b;
       }()},
  };
  for (const Case& c : cases) {
    WriteFile(dir->FileString("bad.ogg"), c.bytes);
    EXPECT_TRUE(Decode(dir->FileString("bad.ogg")).IsEmpty()) << c.name;
  }
}

class Mp3Files : public ::testing::Test {
 protected:
  // 45334 is not a multiple of the 1152 samples in an MPEG-1 Layer III frame (39 * 1152 = 44928,
  // 406 left over), so the encoder has to pad and the exact length check shows the padding is
  // removed.
  static constexpr uint32_t kFrames = 44100 + 1234;
  static void SetUpTestSuite() {
    dir = new TempDir();
    WriteFile(dir->FileString("tone.wav"), SineWaveBytes(44100, kFrames, 1000.0, 16000.0));
    ok = Shell("lame --quiet -b 192 " + dir->FileString("tone.wav") + " " + dir->FileString("tone.mp3"));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok) << "lame could not make the mp3 fixture"; }
  static TempDir* dir;
  static bool ok;
};
TempDir* Mp3Files::dir = nullptr;
bool Mp3Files::ok = false;

TEST_F(Mp3Files, DecodesToTheEncodedLengthRateAndTone) {
  Wave w = Decode(dir->FileString("tone.mp3"));
  // Gapless decoding gives back exactly the frames that were encoded.
  EXPECT_EQ(w.samples.size(), kFrames);
  EXPECT_EQ(w.samplingRate, 44100u);
  EXPECT_NEAR(Frequency(w.samples, 44100, true), 1000.0, 10.0);
  EXPECT_NEAR(Frequency(w.samples, 44100, false), 2000.0, 20.0);
  EXPECT_NEAR(Peak(w.samples), 16000, 1200);
  // The tail was decoded too, not left as zeros.
  std::vector<WaveSample> tail(w.samples.end() - 2000, w.samples.end());
  // 2000 frames are about 45 ms, or 45 periods of the 1000 Hz tone, enough to reach its full
  // level.
  EXPECT_GT(Peak(tail), 10000);
}

TEST_F(Mp3Files, MonoStreamFillsBothChannels) {
  ASSERT_TRUE(Shell("lame --quiet -m m -b 96 " + dir->FileString("tone.wav") + " " + dir->FileString("mono.mp3")));
  Wave w = Decode(dir->FileString("mono.mp3"));
  EXPECT_EQ(w.samples.size(), kFrames);
  bool equal = true;
  for (const WaveSample& s : w.samples) equal &= s.left == s.right;
  EXPECT_TRUE(equal);
  // lame mixes the 1000 Hz left and 2000 Hz right down; both are present and the tail is full.
  std::vector<WaveSample> tail(w.samples.end() - 2000, w.samples.end());
  // The bound is lower than the stereo test's 10000 because mixing down changes the level of each
  // tone.
  EXPECT_GT(Peak(tail), 5000);
}

TEST_F(Mp3Files, MalformedMp3GivesEmptyWave) {
  std::ifstream in(dir->FileString("tone.mp3"), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", std::vector<uint8_t>(4000, 'x')},
      {"a frame header and nothing else", {0xFF, 0xFB, 0x90, 0x64}},
  };
  for (const Case& c : cases) {
    WriteFile(dir->FileString("bad.mp3"), c.bytes);
    EXPECT_TRUE(Decode(dir->FileString("bad.mp3")).IsEmpty()) << c.name;
  }
  // A file cut in the middle decodes to what it holds, no more than the whole.
  WriteFile(dir->FileString("cut.mp3"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  Wave cut = Decode(dir->FileString("cut.mp3"));
  // Limits the length only from above; how many frames half the bytes yield is left open.
  EXPECT_LT(cut.samples.size(), kFrames);
}

// Without the library under engine/dlls/ (seen from the working directory) every mp3 is empty
// while WAVE and Ogg still decode. Run in a fresh process so no earlier load is remembered.
TEST_F(Mp3Files, WithoutTheLibraryMp3IsEmptyAndOthersWork) {
  // The threadsafe style starts the test program again for the child instead of only forking, so a
  // library already loaded in the parent is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string mp3 = dir->FileString("tone.mp3");
  const std::string wav = dir->FileString("tone.wav");
  // The temporary directory has no engine/dlls folder, so the relative lookup finds nothing there.
  const std::string cwd = dir->Path();
  // Each exit status names the step that failed: 10 the directory change, 11 the library loading
  // after all, 12 the mp3 giving samples, 13 the WAVE file having the wrong length. Only 0 passes.
  EXPECT_EXIT(
      {
        if (chdir(cwd.c_str()) != 0) std::_Exit(10);
        if (Mp3Library::Load()) std::_Exit(11);
        if (!Decode(mp3).IsEmpty()) std::_Exit(12);
        if (Decode(wav).samples.size() != kFrames) std::_Exit(13);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
