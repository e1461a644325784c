#version 330 core
// BldLight: the lights on the buildings' corners. The normal's y carries each light's own
// random phase; c9 and c10 still hold the city's haze from the buildings drawn just before.
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_tex0;    // xy: light sheet coordinate, z: the light's phase
out vec4 v_color0;  // rgb: haze colour, a: haze amount

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  float d = max(gl_Position.w, 0.0);
  // Lights cut through haze better than walls do.
  float haze = 1.0 - exp(-c[9].w * d * (3.0 + d * 0.003));
  v_color0 = vec4(c[10].rgb, clamp(haze, 0.0, 1.0));
  v_tex0 = vec4(a_tex0, a_normal.y, 1.0);
}
