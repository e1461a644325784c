#version 330 core
// Butterfly: one wing plane placed and flapped by the draw queue's registers.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
// The wing is lit from above whichever side faces the camera, brighter on its upper side.
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec2 v_uv;
out float v_light;

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 n = normalize(vec3(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz), dot(a_normal, c[6].xyz)));
  // Thin wings let light through: both faces get most of it.
  v_light = 0.85 + 0.35 * abs(n.y);
  v_uv = a_tex0;
}
