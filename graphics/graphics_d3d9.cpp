#include "graphics/graphics_d3d9.h"

#include "app/engine.h"
#include "platform/window.h"

bool CGraphicsD3D9::Init(platform::Window*, int, int, int, bool, bool) { return true; }

bool CGraphicsD3D9::EndScene() {
  GetEngine().m_system->EndFrameTiming();
  platform::SleepMs(16);
  return true;
}
