#pragma once
// The owner of every engine service. Fields are destroyed in the reverse of their order.
#include <memory>

#include "app/notifier.h"
#include "app/splash.h"
#include "app/system.h"
#include "audio/recorder.h"
#include "audio/sound.h"
#include "devices/camera.h"
#include "devices/clipboard.h"
#include "devices/dialog.h"
#include "devices/drag_drop.h"
#include "devices/input.h"
#include "graphics/font.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::unique_ptr<ISystem> m_system;
  std::unique_ptr<INotifier> m_notifier;
  std::unique_ptr<ISplash> m_splash;
  std::unique_ptr<ICamera> m_camera;
  std::unique_ptr<IRecorder> m_recorder;
  std::unique_ptr<IClipboard> m_clipboard;
  std::unique_ptr<IDragDrop> m_dragDrop;
  std::unique_ptr<IDialog> m_dialog;
  std::unique_ptr<IInput> m_input;
  std::unique_ptr<ISound> m_sound;          // made by the system start-up
  std::unique_ptr<IGraphics> m_graphics;    // made by the system start-up
  std::unique_ptr<ITexture> m_texture;      // made by the graphics start-up
  std::unique_ptr<IShader> m_shader;        // made by the graphics start-up
  std::unique_ptr<ISprite> m_sprite;        // made by the graphics start-up
  std::unique_ptr<IFont_> m_font;
  std::unique_ptr<IVertex> m_vertex;
  std::unique_ptr<IPrimitive> m_primitive;
};

// Points at the entry point's slot that holds the engine; set only while the engine lives.
extern std::unique_ptr<Engine>* g_engine;

inline Engine& GetEngine() { return **g_engine; }

// The demo's main function, run on the main thread; its result is the process exit code.
int DemoMain();

// Window thread: hands one event to the window it belongs to (the window procedure).
void DispatchEvent(const platform::Event& event);

// The whole process: start-up, the window thread's loop and shutdown. Returns the exit code.
int RunApplication();
