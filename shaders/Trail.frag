#version 330 core
// Trail: bright at the head, fading and cooling toward the tail; only the night shows it.
//   c0.x  the light colour's red (about 1 by day, low at night)
//   c1    the sky colour of the hour
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;

in vec4 v_tex0;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  float along = clamp(v_tex0.z, 0.0, 1.0);
  float night = clamp((0.8 - ps.c[0].x) / 0.6, 0.0, 1.0);
  float fade = pow(1.0 - along, 1.7);
  // Many dots overlap, so each one is faint; together they make a continuous streak.
  float a = t.a * fade * night * 0.45;
  if (a < 0.002) discard;
  vec3 head = t.rgb;
  vec3 tail = mix(ps.c[1].rgb, vec3(0.55, 0.7, 1.0), 0.6);
  o_color = vec4(mix(head, tail, along * 0.8), a);
}
