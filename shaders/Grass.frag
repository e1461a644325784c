#version 330 core
// Grass: cut the blade out first, before any other work, so the many fragments between the
// blades cost one texture read; the rest is the vertex light and the haze.
uniform sampler2D s0;

in vec2 v_uv;
in vec3 v_light;
in vec4 v_fog;
in float v_grey;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_uv);
  if (t.a < 0.5) discard;
  vec3 albedo = mix(t.rgb, vec3(dot(t.rgb, vec3(0.3, 0.5, 0.2))), v_grey);
  vec3 col = mix(v_fog.rgb, albedo * v_light, v_fog.a);
  // A touch of ordered noise keeps dark gradients from banding.
  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, 1.0);
}
