#pragma once
// The owner of every engine service and the one process-wide access point through which
// services reach their siblings. Only the interfaces are named here: a service includes the
// interface headers of the siblings it calls, and the concrete classes are known to app/
// alone, where the engine is built (app/engine.cpp). Fields are destroyed in the reverse of
// their order.
#include <memory>

class ISystem;
class INotifier;
class ISplash;
class ICamera;
class IRecorder;
class IClipboard;
class IDragDrop;
class IDialog;
class IInput;
class ISound;
class IGraphics;
class ITexture;
class IShader;
class ISprite;
class IFont_;
class IVertex;
class IPrimitive;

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
