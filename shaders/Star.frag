#version 330 core
// Star: the sky's texture, its brightness carried in alpha, faded in by PS c0.x.
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;

in vec2 v_uv;
in vec4 v_tint;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_uv);
  float a = t.a * v_tint.a * clamp(ps.c[0].x, 0.0, 1.0);
  o_color = vec4(min(t.rgb * v_tint.rgb, vec3(1.0)), a);
}
