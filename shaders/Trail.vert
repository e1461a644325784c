#version 330 core
// Trail: placeholder until the scene's own program lands. Plain textured mesh lit by one
// fixed light, reading the draw queue's registers (c0..c3 world-view-projection, c4..c6
// world columns).
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_color0;
out vec4 v_tex0;

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 n = vec3(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz), dot(a_normal, c[6].xyz));
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0, 1.0, 0.0);
  float light = 0.4 + 0.6 * max(dot(n, normalize(vec3(1.0, 3.0, -2.0))), 0.0);
  v_color0 = vec4(vec3(light), 1.0);
  v_tex0 = vec4(a_tex0, 0.0, 1.0);
}
