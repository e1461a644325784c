#version 330 core
// Sea: deep water that mirrors the sky at grazing angles and glitters where the sun's
// reflection falls.
//   c0   sun direction x 1000
//   c1   (fog colour weight r, g, b, fog density)
//   c2   sky colour at the horizon, c4 the sky colour high up
//   c3   the eye
//   c5.x how many times finer the ripples repeat than the swell
// s0 is the water's colour, s1 the swell's normals (channel c means (c / 255 - 0.5) x 2;
// red +x, green up, blue +z).
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;
uniform sampler2D s1;

in vec2 v_map;
in vec3 v_world;

layout(location = 0) out vec4 o_color;

vec3 MapNormal(vec2 uv) {
  return texture(s1, uv).rgb * 2.0 - 1.0;
}

void main() {
  vec3 eye = ps.c[3].xyz;
  vec3 toEye = eye - v_world;
  float dist = length(toEye);
  vec3 v = toEye / dist;
  vec3 sun = normalize(ps.c[0].xyz);

  // The swell's normal plus two crossing sets of ripples repeating c5.x times finer; the
  // ripples calm down with distance, where a pixel covers many of them.
  float ripples = ps.c[5].x;
  float calm = clamp(dist / 900.0, 0.0, 1.0);
  vec3 swell = MapNormal(v_map);
  vec3 r1 = MapNormal(v_map * ripples + vec2(0.37, 0.11));
  vec3 r2 = MapNormal(v_map.yx * (ripples * 1.7) + vec2(0.61, 0.29));
  vec3 n = swell + (r1 + r2) * vec3(0.55, 0.0, 0.55) * (1.0 - calm);
  n = normalize(vec3(n.x, max(n.y, 0.05), n.z));

  // Fresnel: steep views see into the water, grazing ones see the sky.
  float cosv = clamp(dot(n, v), 0.0, 1.0);
  float fresnel = 0.02 + 0.98 * pow(1.0 - cosv, 5.0);
  vec3 r = reflect(-v, n);
  vec3 sky = mix(ps.c[2].rgb, ps.c[4].rgb, smoothstep(0.0, 0.45, r.y));

  vec3 water = texture(s0, v_map * 2.0).rgb;
  water = water * mix(vec3(0.55, 0.8, 0.85), vec3(0.75, 0.9, 0.95), clamp(swell.x * 2.0 + 0.5, 0.0, 1.0));
  // The water's body takes a little of the sky's light from above.
  vec3 body = water * (0.55 + 0.45 * ps.c[4].rgb);

  // The sun's reflection: a broad sheen and sharp glints from the ripples.
  float facing = max(dot(r, sun), 0.0);
  float sunUp = smoothstep(-0.05, 0.1, sun.y);
  vec3 glitter = vec3(1.0, 0.97, 0.9) * (pow(facing, 90.0) * 0.6 + pow(facing, 1200.0) * 5.0) * sunUp;

  vec3 col = mix(body, sky, fresnel) + glitter;

  // Haze toward the horizon: the far water melts into the sky's horizon colour.
  float haze = 1.0 - exp(-ps.c[1].w * dist * dist * 0.02);
  // The sea is 768 units across and the high camera sees past its sides: its rim melts into the
  // horizon's colour, as the sky dome does below the horizon, so no edge is drawn.
  float rim = smoothstep(250.0, 380.0, max(abs(v_world.x), abs(v_world.z)));
  col = mix(col, ps.c[1].rgb * ps.c[2].rgb, clamp(max(haze, rim), 0.0, 1.0));

  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, 1.0);
}
