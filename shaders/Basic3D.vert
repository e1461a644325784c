#version 330 core
// Basic3D: a mesh vertex (position, normal, texture coordinate) placed by the draw queue's
// registers and lit by one fixed directional light.
//   c0..c3  rows of the transposed world-view-projection (one column of the product each)
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c7.x    1 / far plane
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_color0;
out vec4 v_tex0;

// Shared with the tests that check lit pixels: light from above, slightly front-left.
const vec3 kLightDir = vec3(0.26726124, 0.80178373, -0.53452248);  // normalize(1, 3, -2)
const float kAmbient = 0.4;

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 n = vec3(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz), dot(a_normal, c[6].xyz));
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0, 1.0, 0.0);
  float light = kAmbient + (1.0 - kAmbient) * max(dot(n, kLightDir), 0.0);
  v_color0 = vec4(vec3(light), 1.0);
  // z carries the view depth scaled to 0..1 for shaders that want distance fog.
  v_tex0 = vec4(a_tex0, gl_Position.w * c[7].x, 1.0);
}
