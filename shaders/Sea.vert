#version 330 core
// Sea: the flat terrain grid lifted by the swell's height field. Each tile reads its own
// window of the map (VS c8: scale in xy, offset in zw); the scene slides the windows along
// the map over time, so the waves travel across the tiles.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c8      the tile's window into the height and normal maps
//   c9.x    wave height
layout(std140) uniform VSConstants { vec4 c[256]; };
uniform sampler2D vs0;

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec2 v_map;     // where this point sits in the height and normal maps
out vec3 v_world;

void main() {
  vec2 map = a_tex0 * c[8].xy + c[8].zw;
  float h = textureLod(vs0, map, 0.0).r * c[9].x;
  // The flat grid stands at y = 1; the swell takes the place of that height.
  vec4 p = vec4(a_position.x, a_position.y - 1.0 + h, a_position.z, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  v_world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  v_map = map;
}
