#include "demo/sky_dome.h"

#include "common/engine.h"
#include "demo/sun_state.h"
#include "graphics/graphics.h"
#include "graphics/primitive.h"
#include "graphics/shader.h"

void DrawSkyDome(const SunState& sun, const TextureHandle& skyTexture,
                 const VertexHandle& skySphere) {
  Engine& engine = GetEngine();
  // The dome is the backdrop, and its program puts it behind everything within the far plane.
  // It tests depth without writing it, so it may come after the solid ground and colour only
  // the pixels left empty (on a software renderer the sky's pixels are the dear part), and
  // whatever follows covers it.
  engine.m_graphics->SetDepthState(false, true);
  engine.m_primitive->Add(skyTexture, skySphere, Vec3{}, Vec3{});
  engine.m_shader->SetVertexShader(3);
  engine.m_shader->SetPixelShader(6);
  const std::array<double, 4> position = sun.Position();
  engine.m_shader->SetPSConstants(0, position.data(), 1);
  Primitive::Draw(false);
  engine.m_graphics->SetDepthState(true, true);
}
