/*
 * Builds the services that need no start-up choice and defines the pointer through which the
 * process reaches them; sound and graphics are not made here but later, in CSystem::Init.
 */
#include "app/engine.h"

#include "audio/recorder_service.h"
#include "devices/device_services.h"
#include "graphics/font_service.h"
#include "graphics/primitive_service.h"
#include "graphics/vertex_service.h"

// Points at RunApplication's local slot, so it must go back to null before that slot leaves scope.
std::unique_ptr<Engine>* g_engine = nullptr;

// *g_engine is still empty while this runs, so no service constructor may reach another service
// through it.
Engine::Engine()
    : m_system(std::make_unique<CSystem>()),
      m_notifier(std::make_unique<CNotifier>()),
      m_splash(std::make_unique<CSplash>()),
      m_camera(std::make_unique<CCamera>()),
      m_recorder(std::make_unique<CRecorder>()),
      m_clipboard(std::make_unique<CClipboard>()),
      m_dragDrop(std::make_unique<CDragDrop>()),
      m_dialog(std::make_unique<CDialog>()),
      m_input(std::make_unique<CInput>()),
      m_font(std::make_unique<CFont>()),
      m_vertex(std::make_unique<CVertex>()),
      m_primitive(std::make_unique<CPrimitive>()) {}

// Members go in the reverse of their declaration order: primitive first, system last.
Engine::~Engine() = default;
