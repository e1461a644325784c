#version 330 core
// Sky: the colour of the hour from the sky texture (x = time of day, y = elevation from the
// zenith at the top to the nadir at the bottom, the horizon in the middle row), a small hot
// sun disc and a wide soft glow around it in the colour of the sunlight. Below the horizon the
// dome holds the horizon's haze, which is also what the land fades into far away, so that
// ground and sky meet without a line.
//   c0  sun position: direction x distance, w = the time of day as a fraction of the day
layout(std140) uniform PSConstants { vec4 c[224]; } ps;
uniform sampler2D s0;

in vec3 v_dir;

layout(location = 0) out vec4 o_color;

const float kPi = 3.14159265;

// The day's sunlight by the sun's height: dim blue moonlight at night, orange while the sun is
// low, warm white by day. It follows the light-colour image's ramp, but stays golden longer
// into the morning and from mid-afternoon, where the mountain and the field spend their time.
vec3 SunLight(float h) {
  vec3 c = mix(vec3(0.078, 0.110, 0.200), vec3(1.0, 0.573, 0.282), smoothstep(-0.14, 0.02, h));
  return mix(c, vec3(1.0, 0.965, 0.902), smoothstep(0.04, 0.45, h));
}

// The sky texture's colour at a time of day and an elevation (radians). Rows are kept off
// the texture's top and bottom edges, where filtering would wrap into the other end.
vec3 SkyAt(float day, float elevation) {
  float rows = float(textureSize(s0, 0).y);
  float v = clamp(0.5 - elevation / kPi, 0.5 / rows, 1.0 - 0.5 / rows);
  return texture(s0, vec2(day, v)).rgb;
}

void main() {
  vec3 dir = normalize(v_dir);
  vec3 sun = normalize(ps.c[0].xyz);
  float day = ps.c[0].w;
  float elevation = asin(clamp(dir.y, -1.0, 1.0));

  // Above the horizon the texture's gradient; below it the haze of the horizon row, a touch
  // darker straight down.
  vec3 col = SkyAt(day, max(elevation, 0.0));
  col *= 1.0 - 0.25 * smoothstep(0.0, -0.6, dir.y);

  // The sun: the glow is wide and soft, brightest while the sun stands clear of the horizon;
  // the disc is small and hot, and hides once it is below the horizon line.
  vec3 light = SunLight(sun.y);
  float up = smoothstep(-0.12, 0.04, sun.y);
  float cosA = dot(dir, sun);
  float a = max(cosA, 0.0);
  // Small powers by multiplying (a pow is a logarithm and an exponential per pixel).
  float a3 = a * a * a, a6 = a3 * a3, a12 = a6 * a6, a60 = a12 * a12 * a12 * a12 * a12;
  float glow = 0.2 * a6 + 0.3 * a60 + 0.55 * pow(a, 3000.0);
  // Near the horizon the air scatters more: the glow spreads along it at sunrise and sunset.
  glow += 0.25 * a3 * exp(-max(dir.y, 0.0) * 9.0) * (1.0 - smoothstep(0.0, 0.35, sun.y));
  float disc = smoothstep(0.99990, 0.99995, cosA) * smoothstep(-0.004, 0.004, dir.y);
  col += light * (glow * up) + mix(light, vec3(1.0), 0.6) * disc * 3.0 * up;

  // A shoulder instead of a hard clip, so the glow rolls off into the disc's white.
  vec3 over = max(col - 0.9, 0.0);
  col = min(col, 0.9) + 0.1 * (1.0 - exp(-over * 10.0));

  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, 1.0);
}
