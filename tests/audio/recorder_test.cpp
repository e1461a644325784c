// The recorder on a scripted wave input and on SDL's capture drivers (dummy and disk).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/recorder_service.h"
#include "fake_wave_input.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using Calls = std::vector<std::string>;

// Drives the recorder in two ways: against a scripted device that logs each call and can be told
// to fail, and against SDL's capture drivers through the real layer. The scripted tests share one
// device state: the recorder writes its calls there, the test fills the queued buffer by hand and
// reads the outcome back through the recorder. Here device is declared before recorder so that it
// is destroyed after it, because destroying a recorder that is still recording calls into the
// device. Tests that change device.formats build a new recorder afterwards, so that the change is
// seen.
struct RecorderFixture : ::testing::Test {
  FakeWaveInputState device;
  std::unique_ptr<CRecorder> recorder;
  void SetUp() override { MakeRecorder(); }
  void MakeRecorder() {
    recorder = std::make_unique<CRecorder>(std::make_unique<FakeWaveInput>(&device));
    ASSERT_TRUE(recorder->Init());
  }
};

// The flag is matched as a whole value, not bit by bit: 0x8 and 0x80 pick the lower rates, while
// 0x88, which has both bits set, falls through to 44100 like the other values tried. A stereo
// frame of two 16-bit samples takes 4 bytes, so 11025 Hz means 44100 bytes per second and 1000
// frames mean a buffer of 4000 bytes.
TEST_F(RecorderFixture, FormatFlagChoosesTheRateAndOpensSixteenBitStereo) {
  struct Case {
    uint32_t flag;
    uint32_t rate;
  } cases[] = {{0x8, 11025}, {0x80, 22050}, {0x800, 44100}, {0x8000, 44100}, {0x2, 44100},
               {0x88, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    // The Stop that ends the previous case also logs its calls, so the list is emptied before the
    // exact sequence is compared.
    device.calls.clear();
    ASSERT_TRUE(recorder->Start(c.flag, 1000));
    EXPECT_EQ(recorder->GetWave().samplingRate, c.rate);
    EXPECT_EQ(recorder->GetWave().samples.size(), 1000u);
    EXPECT_EQ(device.lastFormat.samplesPerSecond, c.rate);
    EXPECT_EQ(device.lastFormat.averageBytesPerSecond, 4 * c.rate);
    EXPECT_EQ(device.lastFormat.channels, 2);
    EXPECT_EQ(device.lastFormat.bitsPerSample, 16);
    EXPECT_EQ(device.lastFormat.blockAlign, 4);
    ASSERT_NE(device.queued, nullptr);
    // The device writes straight into the wave's own sample storage, so that vector must not be
    // reallocated while the buffer is queued.
    EXPECT_EQ(device.queued->data, recorder->GetWave().samples.data());
    EXPECT_EQ(device.queued->bufferLength, 4000u);
    EXPECT_EQ(device.calls, (Calls{"Open", "PrepareHeader", "AddBuffer", "Start"}));
    ASSERT_TRUE(recorder->Stop());
  }
}

TEST_F(RecorderFixture, StartIsRefusedForUnreportedFormatsAndWhileRecording) {
  device.formats = platform::kWaveFormat44kStereo16;
  MakeRecorder();
  EXPECT_EQ(recorder->GetFormats(), platform::kWaveFormat44kStereo16);
  EXPECT_FALSE(recorder->Start(platform::kWaveFormat11kStereo16, 100));
  EXPECT_TRUE(device.calls.empty());

  ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  // Emptied so that the check below proves the second Start was turned away before it touched the
  // running device.
  device.calls.clear();
  EXPECT_FALSE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(RecorderFixture, NoDeviceMeansNoFormatsAndNoRecording) {
  device.formats = 0;
  MakeRecorder();
  EXPECT_EQ(recorder->GetFormats(), 0u);
  EXPECT_FALSE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(RecorderFixture, StopClosesOnlyWhatIsOpen) {
  EXPECT_TRUE(recorder->Stop());
  EXPECT_TRUE(device.calls.empty());

  ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  device.calls.clear();
  EXPECT_TRUE(recorder->Stop());
  // Reset has to come before Close: in the waveIn API it hands back the queued buffers, and
  // closing fails while one is still queued.
  EXPECT_EQ(device.calls, (Calls{"Reset", "Stop", "Close"}));
  EXPECT_FALSE(device.open);
  // Idle again: a new recording may start.
  EXPECT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
}

TEST_F(RecorderFixture, DestroyingARecordingRecorderClosesTheDevice) {
  ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  device.calls.clear();
  recorder.reset();
  EXPECT_EQ(device.calls, (Calls{"Reset", "Stop", "Close"}));
  EXPECT_FALSE(device.open);
}

TEST_F(RecorderFixture, FailedOpenOrPrepareLeavesTheRecorderIdleAndTheDeviceClosed) {
  // An entry in results makes the named call return that code. A failed Open leaves nothing to
  // close, whereas a failed PrepareHeader comes after a successful Open and so must be followed by
  // Close.
  device.results["Open"] = platform::kWaveInNoDevice;
  EXPECT_FALSE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  EXPECT_EQ(device.calls, (Calls{"Open"}));

  device.results.clear();
  device.results["PrepareHeader"] = platform::kWaveInError;
  device.calls.clear();
  EXPECT_FALSE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  EXPECT_EQ(device.calls, (Calls{"Open", "PrepareHeader", "Close"}));
  EXPECT_FALSE(device.open);

  // With the forced failures gone a Start succeeds, which shows that neither failed attempt left
  // the recorder marked as recording.
  device.results.clear();
  EXPECT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
}

TEST_F(RecorderFixture, ABufferTooLongToDescribeIsRefusedBeforeAnythingOpens) {
  // 0x40000000 frames of 4 bytes make 2^32 bytes, one more than a 32-bit length can express; the
  // product would wrap to 0.
  EXPECT_FALSE(recorder->Start(platform::kWaveFormat44kStereo16, 0x40000000));
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(RecorderFixture, RecordedFramesAndFullnessFollowTheDevice) {
  ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 100));
  EXPECT_EQ(recorder->GetRecordedFrames(), 0u);
  EXPECT_FALSE(recorder->IsFull());
  // 242 bytes divided by 4 gives 60 whole frames, and the 2 bytes left over are dropped.
  FakeWaveInput::Fill(&device, 4 * 60 + 2, 0x11);  // a partial frame is not counted
  EXPECT_EQ(recorder->GetRecordedFrames(), 60u);
  EXPECT_FALSE(recorder->IsFull());
  FakeWaveInput::Fill(&device, 400, 0x11);
  EXPECT_EQ(recorder->GetRecordedFrames(), 100u);
  EXPECT_TRUE(recorder->IsFull());
  EXPECT_EQ(recorder->GetWave().samples[99].right, 0x1111);
}

TEST_F(RecorderFixture, ALongerSecondRecordingKeepsEarlierFramesAndZeroesTheNewOnes) {
  ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 10));
  FakeWaveInput::Fill(&device, 40, 0x22);
  ASSERT_TRUE(recorder->Stop());
  // The buffer grows from 10 to 20 frames without being cleared, even though the rate changes too.
  // Old audio therefore stays readable in frames 0 to 9, and the recorded frame count, not the
  // contents, tells what belongs to the new recording.
  ASSERT_TRUE(recorder->Start(platform::kWaveFormat11kStereo16, 20));
  const Wave& w = recorder->GetWave();
  EXPECT_EQ(w.samples[9].left, 0x2222);
  EXPECT_EQ(w.samples[10].left, 0);
  EXPECT_EQ(recorder->GetRecordedFrames(), 0u);
}

TEST_F(RecorderFixture, RepeatRecordsTheSameBufferAgainFromItsStart) {
  EXPECT_FALSE(recorder->Repeat());
  EXPECT_TRUE(device.calls.empty());

  ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 10));
  FakeWaveInput::Fill(&device, 40, 0x33);
  ASSERT_TRUE(recorder->IsFull());
  device.calls.clear();
  EXPECT_TRUE(recorder->Repeat());
  // Unlike Start there is no Open, and unlike Stop no Close: the device stays open, and the same
  // buffer is prepared and queued again after Reset has returned it.
  EXPECT_EQ(device.calls, (Calls{"Reset", "PrepareHeader", "AddBuffer", "Start"}));
  EXPECT_EQ(recorder->GetRecordedFrames(), 0u);
  ASSERT_NE(device.queued, nullptr);
  EXPECT_EQ(device.queued->data, recorder->GetWave().samples.data());
}

// Repeat gives up at the first call that fails, so the failing call is the last one in the
// expected list and exactly one line is logged. The recorder still counts as recording afterwards,
// so the caller has to Stop it before a new Start.
TEST_F(RecorderFixture, RepeatLogsTheFailedCallAndStaysRecording) {
  struct Case {
    const char* failing;
    const char* line;
    Calls calls;
  } cases[] = {
      {"Reset", "[fail] CRecorder::Repeat Repeat waveInReset\n", {"Reset"}},
      {"PrepareHeader", "[fail] CRecorder::Repeat waveInPrepareHeader\n",
       {"Reset", "PrepareHeader"}},
      {"Start", "[fail] CRecorder::Repeat waveInStart\n",
       {"Reset", "PrepareHeader", "AddBuffer", "Start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    MakeRecorder();
    ASSERT_TRUE(recorder->Start(platform::kWaveFormat44kStereo16, 10));
    device.calls.clear();
    device.results[c.failing] = platform::kWaveInError;
    // Created after Start and inside the loop, so it holds nothing but the lines of this case's
    // Repeat.
    test_support::LogCapture log;
    EXPECT_FALSE(recorder->Repeat());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(device.calls, c.calls);
    // Cleared first, so that the refusal below can come only from the recording state and not from
    // the forced error.
    device.results.clear();
    EXPECT_FALSE(recorder->Start(platform::kWaveFormat44kStereo16, 10));  // still recording
    ASSERT_TRUE(recorder->Stop());
  }
}

// --- the real capture layer, on SDL's drivers that need no sound card ---

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because the pointer from getenv may become invalid
  // once the environment changes.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again, not left behind as an empty string, which a
    // reader of the environment could tell apart.
    if (m_had) {
      setenv(m_name, m_old.c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  // Kept as a bare pointer, so the name must outlive this object; the uses here pass string
  // literals.
  const char* m_name;
  bool m_had = false;
  std::string m_old;
};

// Polls until the recorder's buffer is full or a generous limit passes.
bool WaitUntilFull(IRecorder& recorder) {
  // At most 1000 sleeps of 10 ms, about ten seconds. The state is asked for once more after the
  // loop, so a buffer that fills during the last sleep still counts.
  for (int i = 0; i < 1000 && !recorder.IsFull(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return recorder.IsFull();
}

TEST(SdlRecorder, DummyCaptureFillsTheBufferWithSilence) {
  // Set before the recorder exists, because SDL looks at this variable when its audio starts.
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  CRecorder recorder;
  ASSERT_TRUE(recorder.Init());
  EXPECT_EQ(recorder.GetFormats(), platform::kWaveFormatAll);
  ASSERT_TRUE(recorder.Start(platform::kWaveFormat11kStereo16, 2205));
  EXPECT_EQ(recorder.GetWave().samplingRate, 11025u);
  ASSERT_TRUE(WaitUntilFull(recorder));
  EXPECT_EQ(recorder.GetRecordedFrames(), 2205u);
  for (const WaveSample& s : recorder.GetWave().samples) {
    ASSERT_EQ(s.left, 0);
    ASSERT_EQ(s.right, 0);
  }
  EXPECT_TRUE(recorder.Stop());
}

// The disk driver reads what it "records" from a file of raw frames in the recording format,
// so the buffer must end up holding exactly the file's frames, in order.
TEST(SdlRecorder, DiskCaptureRecordsTheFileFramesExactlyAndRepeatGoesOn) {
  namespace fs = std::filesystem;
  const test_support::TempDir dir("plume_capture");
  const fs::path input = dir.File("frames.raw");
  // Stays below 32767, so i and -i both fit in 16 bits and a left value identifies its frame. It
  // also leaves plenty beyond two passes of 5000 for frames read between them.
  const int total = 30000;
  {
    std::ofstream f(input, std::ios::binary);
    for (int i = 0; i < total; ++i) {
      const int16_t frame[2] = {static_cast<int16_t>(i), static_cast<int16_t>(-i)};
      f.write(reinterpret_cast<const char*>(frame), sizeof frame);
    }
  }
  ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  ScopedEnv in("SDL_DISKAUDIOFILEIN", input.string());
  ScopedEnv out("SDL_DISKAUDIOFILE", "/dev/null");
  ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
  {
    CRecorder recorder;
    ASSERT_TRUE(recorder.Init());
    ASSERT_TRUE(recorder.Start(platform::kWaveFormat22kStereo16, 5000));
    ASSERT_TRUE(WaitUntilFull(recorder));
    // The reference stays good across Repeat, which records into the same storage.
    const auto& s = recorder.GetWave().samples;
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(s[i].left, i) << i;
      ASSERT_EQ(s[i].right, -i) << i;
    }
    // The second pass goes on reading the file: a run of consecutive frames from further in.
    ASSERT_TRUE(recorder.Repeat());
    ASSERT_TRUE(WaitUntilFull(recorder));
    const int first = s[0].left;
    // Frames read between the first buffer filling up and Repeat may be lost, so the size of the
    // gap is unknown; the test requires just that the new run starts at 5000 or later and has no
    // holes.
    EXPECT_GE(first, 5000);
    for (int i = 0; i < 5000; ++i) {
      ASSERT_EQ(s[i].left, first + i) << i;
      ASSERT_EQ(s[i].right, -(first + i)) << i;
    }
    EXPECT_TRUE(recorder.Stop());
  }
}

}  // namespace
