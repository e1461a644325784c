#version 330 core
// Trail: a light trail across the night sky, 140 overlapping dots on the sky sphere. The
// normal's y is the dot's place along the trail: 0 at the wide first dot, nearly 1 at the
// narrow last one, which leads as the sky turns.
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_tex0;  // xy: the dot's texture, z: place along the trail (1 at the head)

const float kBehindEverything = 16.0;

void main() {
  vec4 p = vec4(a_position, 1.0);
  // Behind everything within the far plane, as the sky's dome (the depth kept falls with w).
  gl_Position = kBehindEverything * vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  v_tex0 = vec4(a_tex0, a_normal.y, 1.0);
}
