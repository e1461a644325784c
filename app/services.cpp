/*
 * Makes the concrete services and turns the environment's test switches into plain values for
 * them. The constructor fills in the services that need no choice; sound and graphics wait until
 * CSystem::Init has read the configuration and asks the two factory functions for them. The
 * switches are read afresh on each call, twice by the constructor alone, so the environment must
 * stay unchanged from main until the engine is built if all readers are to agree.
 */
#include "app/services.h"

#include <cstdlib>
#include <cstring>

#include "app/engine.h"
#include "audio/recorder_service.h"
#include "audio/sound_directsound.h"
#include "audio/sound_xaudio2.h"
#include "devices/device_services.h"
#include "graphics/font_service.h"
#include "graphics/graphics_d3d9.h"
#include "graphics/primitive_service.h"
#include "graphics/vertex_service.h"
#include "platform/gpu_device.h"

std::unique_ptr<Engine>* g_engine = nullptr;

Engine::Engine()
    : m_system(std::make_unique<CSystem>(ReadTestSwitches())),
      m_notifier(std::make_unique<CNotifier>()),
      m_splash(std::make_unique<CSplash>()),
      m_camera(std::make_unique<CCamera>()),
      m_recorder(std::make_unique<CRecorder>()),
      m_clipboard(std::make_unique<CClipboard>()),
      m_dragDrop(std::make_unique<CDragDrop>()),
      m_dialog(std::make_unique<CDialog>()),
      m_input(std::make_unique<CInput>()),
      m_font(std::make_unique<CFont>()),
      m_vertex(std::make_unique<CVertex>(ReadTestSwitches().refuseMeshWrite)),
      m_primitive(std::make_unique<CPrimitive>()) {}

// Members go in the reverse of their declaration order: primitive first, system last.
Engine::~Engine() = default;

TestSwitches ReadTestSwitches() {
  TestSwitches switches;
  const char* fallback = std::getenv(kSoundForceFallbackVariable);
  switches.soundForceFallback = fallback && std::strcmp(fallback, "1") == 0;
  if (const char* lose = std::getenv(kGpuLoseAtPresentVariable)) {
    // atol gives 0 for text that is not a number, which equals the switch left unset.
    switches.gpuLoseAtPresent = std::atol(lose);
  }
  if (const char* every = std::getenv(kGpuLoseEveryVariable)) {
    switches.gpuLoseEvery = std::atol(every);
  }
  if (const char* refuse = std::getenv(kRefuseMeshWriteVariable)) {
    switches.refuseMeshWrite = std::atol(refuse);
  }
  const char* empty = std::getenv(kEmptyFramesVariable);
  switches.emptyFrames = empty && std::strcmp(empty, "1") == 0;
  if (const char* aa = std::getenv(kAntialiasingVariable)) {
    // An unknown name leaves the optional empty, so main keeps the run's own choice; "none" is a
    // real value and replaces it.
    if (std::strcmp(aa, "none") == 0) switches.antialiasing = gpu::OwnAntialiasing::None;
    if (std::strcmp(aa, "multisample4") == 0) {
      switches.antialiasing = gpu::OwnAntialiasing::Multisample4;
    }
    if (std::strcmp(aa, "supersample2x2") == 0) {
      switches.antialiasing = gpu::OwnAntialiasing::Supersample2x2;
    }
    if (std::strcmp(aa, "supersample1.5") == 0) {
      switches.antialiasing = gpu::OwnAntialiasing::Supersample3x3Per2x2;
    }
  }
  return switches;
}

std::unique_ptr<ISound> MakeSoundService(SoundService which, const TestSwitches& switches) {
  if (which == SoundService::DirectSound) return std::make_unique<CSoundDirectSound>();
  auto sound = std::make_unique<CSoundXAudio2>(
      which == SoundService::XAudio2Offline ? SoundDeviceKind::Offline : SoundDeviceKind::Output);
  // Must come before the caller's Init. The DirectSound path has already returned, so this switch
  // does not hold back the fallback it is meant to exercise.
  sound->RefuseToStart(switches.soundForceFallback);
  return sound;
}

std::unique_ptr<IGraphics> MakeGraphicsService(const TestSwitches& switches) {
  gpu::GlDriverOptions options;
  options.loseAtPresent = switches.gpuLoseAtPresent;
  options.loseEvery = switches.gpuLoseEvery;
  // The lambda is kept for when a window is at hand, after this function has returned, so it
  // copies options; a reference would dangle.
  return std::make_unique<CGraphicsD3D9>(
      [options](platform::Window* window) { return gpu::CreateGlDriver(window, options); });
}
