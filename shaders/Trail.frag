#version 330 core
// Trail: a light crossing the night sky, 140 overlapping dots on the sky sphere. The night
// sky's turn carries every trail toward its narrow end, so that end is the moving light: a
// small white-hot head, and behind it a thin warm streak that widens, cools and fades out
// toward the wide end, like the wake of something passing. Only the night shows it.
//   c0.x  the light colour's red (about 1 by day, low at night)
//   c1    the sky colour of the hour
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;

in vec4 v_tex0;  // xy: the dot's texture, z: place along the trail (0 wide end .. 1 head)

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  float along = clamp(v_tex0.z, 0.0, 1.0);
  float night = clamp((0.8 - ps.c[0].x) / 0.6, 0.0, 1.0);
  // The dots shrink from a half-size of 23.5 at the wide end to about 6 at the head, 9.75
  // apart: the wide end stacks four times as many of them on a pixel. Weigh each by how much
  // of the trail it alone covers, so the streak does not thicken into a beam at its tail.
  float halfSize = (1.0 - along) * 17.5 + 6.0;
  float share = clamp(9.75 / (2.0 * halfSize), 0.0, 1.0);
  // Across the streak a thin bright core inside the dot's soft glow. The core is drawn as a
  // short dash along the trail (the dot's u runs along it) rather than a round dot, so the
  // dashes of neighbouring dots join into one line instead of a string of beads.
  vec2 q = v_tex0.xy * 2.0 - 1.0;
  float core = exp(-q.y * q.y * 25.0) * exp(-q.x * q.x * 1.5);
  float glow = t.a;
  float wake = pow(along, 1.3);                 // fades toward the wide end
  float head = smoothstep(0.93, 0.99, along);    // the light itself
  float a = share * (wake * (0.4 * glow + core) + head * (0.6 * glow + pow(t.a, 3.0)) * 1.6) * night;
  if (a < 0.002) discard;
  vec3 tail = mix(ps.c[1].rgb, vec3(0.55, 0.7, 1.0), 0.6);
  vec3 col = mix(tail, t.rgb, wake);
  col = mix(col, vec3(1.0), head * 0.8);
  o_color = vec4(col, clamp(a, 0.0, 1.0));
}
