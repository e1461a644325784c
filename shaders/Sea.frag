#version 330 core
// Sea: deep water that mirrors the sky at grazing angles and glitters where the sun's
// reflection falls.
//   c0   sun direction x 1000
//   c1   (fog colour weight r, g, b, fog density)
//   c2   sky colour at the horizon, c4 the sky colour high up
//   c3   the eye
//   c5.x how many times finer the ripples repeat than the swell
//   c6.x the hour as a fraction of the day
// s0 is the water's colour, s1 the swell's normals (channel c means (c / 255 - 0.5) x 2;
// red +x, green up, blue +z), s2 the scene's sky (x = time of day, y = elevation from the
// zenith), the texture the sky dome is painted from.
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;

in vec2 v_map;
in vec3 v_world;

layout(location = 0) out vec4 o_color;

const float kPi = 3.14159265;

vec3 MapNormal(vec2 uv) {
  return texture(s1, uv).rgb * 2.0 - 1.0;
}

vec3 SunLight(float h) {
  vec3 c = mix(vec3(0.078, 0.110, 0.200), vec3(1.0, 0.573, 0.282), smoothstep(-0.14, 0.02, h));
  return mix(c, vec3(1.0, 0.965, 0.902), smoothstep(0.04, 0.45, h));
}

// What the sky dome shows toward a direction, painted the way the sky program paints it (the
// hour's column of the sky texture by elevation, darker below the horizon, the sun's glow and
// the shoulder it rolls off with). Far water fades into this very colour, so where the sea
// ends, at its far edge or at its sides, no line or step is left against the dome.
vec3 DomeToward(vec3 dir, vec3 sun) {
  float rows = float(textureSize(s2, 0).y);
  float elevation = asin(clamp(dir.y, -1.0, 1.0));
  float v = clamp(0.5 - max(elevation, 0.0) / kPi, 0.5 / rows, 1.0 - 0.5 / rows);
  vec3 col = texture(s2, vec2(ps.c[6].x, v)).rgb;
  col *= 1.0 - 0.25 * smoothstep(0.0, -0.6, dir.y);
  vec3 light = SunLight(sun.y);
  float up = smoothstep(-0.12, 0.04, sun.y);
  float cosA = dot(dir, sun);
  float a = max(cosA, 0.0);
  float glow = 0.2 * pow(a, 6.0) + 0.3 * pow(a, 60.0) + 0.55 * pow(a, 3000.0);
  glow += 0.25 * pow(a, 3.0) * exp(-max(dir.y, 0.0) * 9.0) * (1.0 - smoothstep(0.0, 0.35, sun.y));
  float disc = smoothstep(0.99990, 0.99995, cosA) * smoothstep(-0.004, 0.004, dir.y);
  col += light * (glow * up) + mix(light, vec3(1.0), 0.6) * disc * 3.0 * up;
  vec3 over = max(col - 0.9, 0.0);
  return min(col, 0.9) + 0.1 * (1.0 - exp(-over * 10.0));
}

// How much of its way across the sea the view ray from the eye has come at p (both seen from
// above): 1 where the ray leaves the square.
float ShareOfCrossing(vec2 eye, vec2 p) {
  const float kHalf = 384.0;
  vec2 d = p - eye;
  float len = length(d);
  if (len < 1e-3) return 0.0;
  vec2 u = d / len;
  vec2 s = vec2(u.x < 0.0 ? -1.0 : 1.0, u.y < 0.0 ? -1.0 : 1.0);
  vec2 t = (s * kHalf - eye) / (s * max(abs(u), vec2(1e-5)));
  float leave = min(t.x, t.y);
  return len / max(leave, len);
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

  // Haze toward the horizon: the far water melts into the sky behind it.
  float haze = 1.0 - exp(-ps.c[1].w * dist * dist * 0.02);
  // The sea is a square 768 units across and the cameras see past its edges, which would draw
  // a line where the water stops and the dome below the horizon begins. So the water melts
  // into the dome's colour over the last part of each view ray's way across it: completely
  // where the ray leaves the square, and evenly on screen whether that edge is far or near.
  float rim = smoothstep(0.55, 1.0, ShareOfCrossing(eye.xz, v_world.xz));
  vec3 behind = ps.c[1].rgb * DomeToward(-v, sun);
  col = mix(col, behind, clamp(max(haze, rim), 0.0, 1.0));

  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, 1.0);
}
