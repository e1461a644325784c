#version 330 core
// Butterfly: the wing texture, cut out at its edge.
uniform sampler2D s0;

in vec2 v_uv;
in float v_light;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_uv);
  if (t.a < 0.5) discard;
  o_color = vec4(min(t.rgb * v_light, vec3(1.0)), 1.0);
}
