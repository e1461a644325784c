#version 430 core
// Terra: rock, grass and, high in the range, a little snow, lit by the sun through the
// normal map (so every tile reads one continuous set of normals and no seam shows), with a
// wrapped diffuse that keeps the shaded slopes soft, a sky-coloured light from above and a
// darker bounce from below. Far land melts into the sky colour of its own direction, thicker
// low in the valleys, and the land's outer rim goes fully into the haze so its edge never
// draws a line against the sky.
//   c0   sun direction x 1000
//   c1   (fog colour weight r, g, b, fog density)
//   c2   the land's light: the sky of the hour 20 degrees up, blue halved
//   c3   the sunlight's colour (rgb), w how far the sun is up (0 below the horizon .. 1)
//   c4   x the hour as a fraction of the day, y the sun glow's strength, z the low-sun band's
// c3 and c4 are the same for every pixel of a frame, so they are worked out once per frame
// rather than per pixel (the sunlight ramp and the day fraction's arc tangent were a good
// part of a software renderer's work per pixel).
// s0 is the ground texture, s1 the normal map (channel c means (c / 255 - 0.5) x 2; red +x,
// green up, blue +z), s2 the scene's sky (x = time of day, y = elevation from the zenith).
layout(std140) uniform PSConstants { vec4 c[224]; } ps;
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;

in vec2 v_map;
in vec3 v_world;
in vec3 v_toEye;
in float v_height;
in float v_scale;
in float v_lowAir;

layout(location = 0) out vec4 o_color;

const float kPi = 3.14159265;

// The sky dome's colour toward a direction, glow included, as the sky program paints it. The
// land is almost always seen at or below the horizon, where the elevation is clamped to 0, so
// the elevation is taken to first order (asin y ~ y) and the glow's powers by multiplication.
vec3 HazeToward(vec3 dir, vec3 sun, vec3 light) {
  float rows = float(textureSize(s2, 0).y);
  float v = clamp(0.5 - max(dir.y, 0.0) / kPi, 0.5 / rows, 1.0 - 0.5 / rows);
  vec3 col = texture(s2, vec2(ps.c[4].x, v)).rgb;
  float up = ps.c[4].y;
  float a = max(dot(dir, sun), 0.0);
  float a3 = a * a * a, a6 = a3 * a3, a12 = a6 * a6, a48 = a12 * a12 * a12 * a12;
  float glow = 0.2 * a6 + 0.3 * (a48 * a12);
  glow += 0.25 * a3 * exp(-max(dir.y, 0.0) * 9.0) * ps.c[4].z;
  col = col * (1.0 - 0.25 * smoothstep(0.0, -0.6, dir.y)) + light * glow * up;
  // The same shoulder the sky rolls its bright glow off with.
  vec3 over = max(col - 0.9, 0.0);
  return min(col, 0.9) + 0.1 * (1.0 - exp(-over * 10.0));
}

void main() {
  vec3 sun = normalize(ps.c[0].xyz);
  vec3 light = ps.c[3].rgb;
  vec3 skyLight = ps.c[2].rgb * vec3(1.0, 1.0, 2.0);
  vec3 n = normalize(texture(s1, v_map).rgb * 2.0 - 1.0);

  // Ground: the texture at two scales, a coarse one that paints broad patches of rock and
  // growth and a fine one for the grain near the camera. Without mipmaps the fine scale would
  // sparkle in the distance, so it fades out as soon as one pixel covers more than a couple of
  // its texels (and is not read at all beyond that: texture reads are the dear part of a
  // software renderer's work). The coarse scale stays below a texel per pixel up to the haze.
  vec2 uvFine = v_world.xz / 18.0;
  float texels = float(textureSize(s0, 0).x);
  float fineFade = 1.0 - smoothstep(0.8, 3.0, length(fwidth(uvFine)) * texels);
  vec3 broad = texture(s0, v_world.xz / 300.0 + vec2(0.37, 0.61)).rgb;
  vec3 albedo = broad;
  if (fineFade > 0.001) {
    vec3 fine = texture(s0, uvFine).rgb;
    // The grain modulates the broad colour rather than replacing it.
    albedo = mix(broad, broad * fine / max(vec3(dot(broad, vec3(0.333))), vec3(0.05)) * 0.5 + fine * 0.5, fineFade);
  }

  // Steep faces are bare rock, the flats keep their growth; snow lies on the high flats of a
  // mountain range (not on the low hills of the meadow).
  float flat_ = smoothstep(0.55, 0.9, n.y);
  albedo = mix(albedo * vec3(0.82, 0.8, 0.8), albedo * vec3(0.95, 1.05, 0.85), flat_);
  float snow = smoothstep(0.62, 0.78, v_height + 0.08 * (n.y - 0.7)) * smoothstep(0.5, 0.8, n.y) *
               smoothstep(60.0, 90.0, v_scale);
  albedo = mix(albedo, vec3(0.86, 0.88, 0.92), snow);

  // Light: wrapped sun, sky from above, a warm dark bounce from below.
  float sunUp = ps.c[3].w;
  float wrap = clamp((dot(n, sun) + 0.35) / 1.35, 0.0, 1.0);
  float skyFacing = 0.5 + 0.5 * n.y;
  vec3 lit = light * (wrap * 1.2 * sunUp) + skyLight * (0.85 * skyFacing) +
             light * vec3(0.5, 0.42, 0.32) * (0.25 * (1.0 - skyFacing) * sunUp);
  vec3 col = albedo * lit;

  // Aerial perspective: the land fades into the sky toward which it is seen. The haze is
  // thicker low down, and the map's rim is swallowed whole.
  float dist = length(v_toEye);
  vec3 view = -v_toEye / dist;
  float density = ps.c[1].w * 8.7 * v_lowAir;
  float fog = 1.0 - exp(-(dist * density) * (dist * density));
  float rim = smoothstep(300.0, 380.0, max(abs(v_world.x), abs(v_world.z)));
  fog = max(fog, rim);
  if (fog > 0.003) col = mix(col, ps.c[1].rgb * HazeToward(view, sun, light), clamp(fog, 0.0, 1.0));

  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, 1.0);
}
