#pragma once
// The sky dome every scene draws first: the scene's sky texture on the sphere of radius 500,
// shaded from the sun's position, without depth; depth is switched back on afterwards.
#include "common/resource_handle.h"

struct SunState;

void DrawSkyDome(const SunState& sun, const TextureHandle& skyTexture,
                 const VertexHandle& skySphere);
