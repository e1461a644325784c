// The process's spine: start-up on the window thread, the main thread running the demo, the
// window thread's loop and the shutdown.
#include <atomic>
#include <clocale>
#include <iostream>
#include <locale>
#include <system_error>
#include <thread>

#include "app/engine.h"
#include "app/run_mode.h"
#include "common/log.h"
#include "devices/device_services.h"
#include "platform/gpu_gl_device.h"
#include "platform/shared_library.h"
#include "platform/window.h"

namespace {

// Serves one request on the window thread; false only when a device reset failed.
bool Serve(Engine& engine, int code) {
  switch (code) {
    case kRequestCameraProbe: engine.m_camera->Init(); return true;
    case kRequestSplashClose: engine.m_splash->Close(); return true;
    case kRequestOpenDialog: engine.m_dialog->ShowOpenDialog(); return true;
    case kRequestSaveDialog: engine.m_dialog->ShowSaveDialog(); return true;
    case kRequestColorDialog: engine.m_dialog->ShowColorDialog(); return true;
    case kRequestFolderDialog: engine.m_dialog->ShowFolderDialog(); return true;
    case kRequestDeviceReset: return engine.m_graphics->Reset();
    default: return true;  // unknown codes are acknowledged and ignored
  }
}

void SetProcessLocale() {
  // Numbers are always read and written with the "C" rules; text stays UTF-8 here.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  try {
    std::locale::global(std::locale(std::locale(""), std::locale::classic(), std::locale::numeric));
  } catch (const std::runtime_error&) {
    std::locale::global(std::locale::classic());
  }
  std::ios::sync_with_stdio(false);
}

}  // namespace

void DispatchEvent(const platform::Event& event) {
  if (!g_engine || !*g_engine) return;
  ISystem& system = *GetEngine().m_system;
  platform::Window* main = system.GetMainWindow();
  // Window-less events (wheel without focus, device changes) belong to the main window.
  if (event.windowId == 0 || (main && event.windowId == main->Id())) system.HandleEvent(event);
}

bool PumpWindowEvents() {
  // A bound keeps one pass finite however fast events arrive; at 1000 motion events a second
  // and 1 ms passes the queue never holds near this many.
  constexpr int kMaxEventsPerPass = 4096;
  platform::Event event;
  for (int i = 0; i < kMaxEventsPerPass && platform::PollEvent(event); ++i) {
    if (event.type == platform::EventType::Quit) return false;
    DispatchEvent(event);
  }
  return true;
}

int RunApplication(MainFunction mainFunction) {
  Log::Info(L"アプリケーションを開始します。");
  SetProcessLocale();

  std::unique_ptr<Engine> slot;
  g_engine = &slot;
  if (ProcessRunMode().offscreenVideo) platform::UseOffscreenVideoWithoutDisplay();
  if (!platform::InitVideo()) {
    Log::Error(L"エンジンの初期化に失敗したため、アプリケーションを終了します。");
    g_engine = nullptr;
    return -1;
  }
  slot = std::make_unique<Engine>();
  Engine& engine = *slot;

  auto fail = [&](const wchar_t* message, int code) {
    Log::Error(message);
    platform::KeepLibrariesLoadedForLeakReport();
    slot.reset();
    g_engine = nullptr;
    platform::QuitVideo();
    return code;
  };

  if (!engine.m_system->Init()) {
    return fail(L"エンジンの初期化に失敗したため、アプリケーションを終了します。", -1);
  }

  int result = 0;
  std::atomic<bool> finished{false};
  std::thread mainThread;
  try {
    mainThread = std::thread([&result, &finished, mainFunction] {
      result = mainFunction();
      // Give up the GL context now: the window thread destroys the window as soon as it sees
      // this thread finished, and must not race the thread's own release at its end.
      gpu::ReleaseThreadContext();
      finished = true;
    });
  } catch (const std::system_error&) {
    return fail(L"メインスレッドの起動に失敗したため、アプリケーションを終了します。", -2);
  }
  Log::Info(L"メインスレッドを起動しました。");

  bool threadEnded = false;
  bool resetFailed = false;
  for (;;) {
    bool ok = true;
    int code = engine.m_notifier->Peek();
    if (code != 0) {
      ok = Serve(engine, code);
      engine.m_notifier->Done();
      if (!ok) {
        Log::Error(L"Direct3D 9 グラフィックスデバイスのリセットに失敗しました。");
        resetFailed = true;
        break;
      }
    }
    bool ended = finished.load();
    if (!PumpWindowEvents()) break;
    if (ended) {
      threadEnded = true;
      break;
    }
    platform::SleepMs(1);
  }

  if (threadEnded) {
    Log::Info(L"メインスレッドを終了しました。");
  } else {
    // The loop ended while the demo may still run: stop it before anything it uses goes.
    engine.m_system->Exit();
    while (!finished.load()) {
      // Keep serving requests: the main thread may be waiting for one (a reset, a dialog).
      if (int code = engine.m_notifier->Peek()) {
        // A reset is not tried again after one failed: the poster is only released.
        if (code != kRequestDeviceReset) Serve(engine, code);
        engine.m_notifier->Done();
      }
      platform::Event event;
      if (platform::PollEvent(event) && event.type != platform::EventType::Quit) DispatchEvent(event);
      platform::SleepMs(1);
    }
    if (resetFailed) result = -1;
  }
  platform::KeepLibrariesLoadedForLeakReport();
  engine.m_system->DestroyMainWindow();
  for (int i = 0; i < 16; ++i) {
    platform::Event event;
    if (!platform::PollEvent(event)) continue;
    if (event.type == platform::EventType::Quit) break;
    DispatchEvent(event);
  }
  Log::Info(L"ウィンドウ表示を終了しました。");
  mainThread.join();
  Log::Info(L"アプリケーションを終了します。");
  slot.reset();
  g_engine = nullptr;
  platform::QuitVideo();
  return result;
}
