#version 330 core
// BldLight: red beacons pulse slowly on the tallest roofs, white strobes flash on the next
// tier, amber lamps glow low; each with its own phase, all brighter at night.
//   c0.x  how dark it is (1 - the light colour's red)
//   c0.y  time (the tick x 0.002)
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;

in vec4 v_tex0;
in vec4 v_color0;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  float kind = floor(v_tex0.x * 4.0);  // which of the four lights of the sheet
  float phase = v_tex0.z;
  float time = ps.c[0].y;
  float dark = clamp(ps.c[0].x, 0.0, 1.0);
  float level;
  if (kind < 0.5) {
    // Aviation beacon: a slow smooth pulse.
    float s = 0.5 + 0.5 * sin((time * 0.55 + phase) * 6.2831853);
    level = 0.08 + 0.92 * pow(s, 3.0);
  } else if (kind < 1.5) {
    // Strobe: a short flash, twice in quick succession.
    float f = fract(time * 0.8 + phase);
    level = exp(-f * 60.0) + 0.7 * exp(-abs(f - 0.12) * 60.0);
  } else {
    // Lamps: steady with a faint shimmer.
    level = 0.85 + 0.15 * sin((time * 3.0 + phase * 17.0));
  }
  float visible = mix(0.35, 1.0, dark) * level;
  float a = t.a * visible * (1.0 - v_color0.a * 0.7);
  if (a < 0.004) discard;  // keep the depth of the transparent rim out of the others' way
  o_color = vec4(t.rgb * (1.0 + 0.6 * dark), clamp(a * 1.4, 0.0, 1.0));
}
