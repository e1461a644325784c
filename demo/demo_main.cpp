#include "demo/demo_main.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "app/engine.h"
#include "demo/background_decoder.h"
#include "demo/capture_mode.h"
#include "demo/command_line.h"
#include "demo/demo_state.h"
#include "demo/frame_driver.h"
#include "demo/loading.h"
#include "demo/overlays.h"
#include "demo/scenes.h"
#include "demo/still_mode.h"
#include "demo/timeline.h"
#include "demo/virtual_clock.h"
#include "platform/gpu_gl_device.h"

void DrawScene(DemoState& state, const FrameTime& time) {
  const SceneId scene = SceneForBar(time.bar);
  state.sun.m_timeOfDay = TimeOfDayAt(scene, time.tick);
  SceneTilt(scene, state.sun.m_tilt);
  switch (scene) {
    case SceneId::Mountain: DrawMountainScene(state, time); break;
    case SceneId::FieldDay:
    case SceneId::FieldNight: DrawFieldScene(state, time); break;
    case SceneId::Sea: DrawSeaScene(state, time); break;
    case SceneId::CityMorning: DrawCityMorningScene(state, time); break;
    case SceneId::CityDay: DrawCityDayScene(state, time); break;
  }
}

namespace {

CommandLine g_commandLine;

// --start-bar N: the soundtrack starts at bar N and the clock with it, so the first frame is
// already bar N's. What scenes carry from frame to frame starts fresh there.
void SeekToStartBar(DemoState& state, int32_t& previousTick) {
  if (g_commandLine.startBar <= 0) return;
  const Sound& music = state.assets.soundtrack;
  const int64_t start = BarStartSample(g_commandLine.startBar, state.assets.sampleRate);
  if (start >= static_cast<int64_t>(music.GetWave().FrameCount())) {
    std::cerr << "far-lanterns: --start-bar " << g_commandLine.startBar
              << " is past the end of the piece; playing from the start\n";
    return;
  }
  if (start > 0) music.SetPosition(static_cast<uint64_t>(start));
  state.clock.Update(std::max<int64_t>(start, 0), state.assets.sampleRate);
  previousTick = state.clock.m_tick;
}

// The frame loop: one frame per update until the soundtrack has stopped or the window closes
// (or, for a run that makes files, its driver has all it wants).
void RunFrames(DemoState& state, FrameDriver* driver) {
  Engine& engine = GetEngine();
  ISystem& system = *engine.m_system;
  const Sound& music = state.assets.soundtrack;
  const int32_t rate = state.assets.sampleRate;
  InfoOverlay info;
  int32_t previousTick = 0;
  bool musicStarted = false;
  uint64_t played = 0;
  for (;;) {
    // The first frame starts the music; after that, its end ends the run with this frame.
    const bool firstFrame = !musicStarted;
    if (!musicStarted) {
      music.Play(false);
      musicStarted = true;
      SeekToStartBar(state, previousTick);
    } else if (!music.IsPlaying()) {
      system.Exit();
    }

    FrameTime time;
    time.tick = state.clock.m_tick;
    time.barTick = state.clock.m_barTick;
    time.bar = state.clock.m_bar;
    time.step = (time.tick - previousTick) / 6.0;
    previousTick = time.tick;

    if (driver) driver->AdvanceClock(firstFrame);
    // A sound that ends between the playing test above and this read reports position 0 (an
    // ended sound has no position); the frames after the end keep the last position instead of
    // jumping back to bar 0.
    uint64_t position = music.GetPosition();
    if (position != 0 || played == 0) played = position;

    if (driver) gpu::SetDrawsSkipped(!driver->WantsPicture(time));
    DrawScene(state, time);
    DrawFadeOverlay(time.bar, time.barTick, state.width, state.height);
    state.clock.Update(static_cast<int64_t>(played), rate);
    info.Run(state.clock);
    if (driver && !driver->FrameDone(time)) break;
    if (!system.Update()) break;
  }
  if (driver) gpu::SetDrawsSkipped(false);
}

// A run that makes files and ends during loading (its window closed, or a SIGTERM) has made
// nothing it was asked for: a failure, said in one line, rather than a silent 0. Playback
// simply ends.
int EndedDuringLoading() {
  switch (g_commandLine.mode) {
    case CommandLine::Mode::Still:
      std::cerr << "far-lanterns: the run ended during loading; not written in "
                << g_commandLine.outDir << ": " << StillFileList(g_commandLine.stillTicks)
                << "\n";
      return 1;
    case CommandLine::Mode::Capture:
      if (std::unique_ptr<VideoCapture> capture = TakePreparedCapture()) capture->Discard();
      std::cerr << "far-lanterns: the run ended during loading; nothing was captured to "
                << g_commandLine.captureFile << " (the empty file is removed)\n";
      return 1;
    default: return 0;
  }
}

// The driver of this run: none to play, the virtual clock and a still writer for stills.
std::unique_ptr<FrameDriver> MakeDriver(const DemoState& state) {
  if (g_commandLine.mode == CommandLine::Mode::Capture) {
    auto clock = VirtualClock::FromEngine(g_commandLine.fps);
    const Wave& music = state.assets.soundtrack.GetWave();
    const uint32_t rate = clock ? clock->Rate() : music.samplingRate;
    const int64_t length = static_cast<int64_t>(music.FrameCount()) * rate /
                           std::max<uint32_t>(1, music.samplingRate);
    return std::make_unique<CaptureMode>(TakePreparedCapture(), std::move(clock), length);
  }
  if (g_commandLine.mode == CommandLine::Mode::Still) {
    return std::make_unique<StillMode>(g_commandLine.stillTicks, g_commandLine.outDir,
                                       VirtualClock::FromEngine(g_commandLine.fps));
  }
  return nullptr;
}

}  // namespace

int DemoMain() {
  Engine& engine = GetEngine();
  const WindowState* window = engine.m_system->GetWindowState();
  const int width = window->clientWidth;
  const int height = window->clientHeight;

  std::unique_ptr<BackgroundDecoder> decoder = StartDecodingAssets();
  std::future<GeneratedGeometry> geometry = StartGeneratingGeometry(*decoder);
  TextureHandle logo;
  if (!ShowLoadingScreen(width, height, logo)) return EndedDuringLoading();

  // The beat clock's fonts are the first assets after the logo, the large one first.
  FontHandle large = Font::Create(32, 1);
  FontHandle small = Font::Create(15, 1);
  auto state = std::make_unique<DemoState>(width, height, std::move(logo),
                                           BeatClock(std::move(large), std::move(small)));
  switch (LoadDemoAssets(*state, *decoder, geometry)) {
    case LoadResult::Refused: return -901;  // the state releases everything as it goes
    case LoadResult::Stopped: return EndedDuringLoading();
    case LoadResult::Loaded: break;
  }
  decoder.reset();
  std::unique_ptr<FrameDriver> driver = MakeDriver(*state);
  if (driver && !driver->Begin()) return driver->Finish();
  RunFrames(*state, driver.get());
  return driver ? driver->Finish() : 0;
}

void SetDemoCommandLine(const CommandLine& commandLine) { g_commandLine = commandLine; }
