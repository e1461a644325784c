#version 330 core
// Grass: tufts of crossed blade quads standing on the field.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c8      direction toward the sun
//   c9      (fog colour weight r, g, b, fog density)
//   c10     the light colour of the hour (the land's light: blue already halved)
//   c11.x   time (tick x 0.0002)
// The blade tops (v = 0) sway in waves that roll across the field, with slower gusts on top;
// the roots stay put. The blades take the sun with a soft wrap, glow when the sun shines
// through them toward the viewer, and darken toward the roots where they shade each other.
// All the light is worked out here, per vertex, so the fragment program only cuts the blade
// out and tints it.
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec2 v_uv;
out vec3 v_light;
out vec4 v_fog;  // rgb: fog colour, a: how much of the grass's own colour remains
out float v_grey;  // how far the blades' own colour has gone grey in the failing light

// The camera's position is the point the projection sends to w = 0, x = 0, y = 0: the null
// vector of those three rows of the view-projection.
vec3 EyePosition() {
  vec4 a = c[0], b = c[1], d = c[3];
  float x = determinant(mat3(a.yzw, b.yzw, d.yzw));
  float y = -determinant(mat3(a.xzw, b.xzw, d.xzw));
  float z = determinant(mat3(a.xyw, b.xyw, d.xyw));
  float w = -determinant(mat3(a.xyz, b.xyz, d.xyz));
  return vec3(x, y, z) / w;
}

float Hash(float n) {
  return fract(sin(n * 12.9898) * 43758.5453);
}

// The sun's own colour by its height, as the land takes it.
vec3 SunLight(float h) {
  vec3 c = mix(vec3(0.078, 0.110, 0.200), vec3(1.0, 0.573, 0.282), smoothstep(-0.14, 0.02, h));
  return mix(c, vec3(1.0, 0.965, 0.902), smoothstep(0.04, 0.45, h));
}

void main() {
  float time = c[11].x;
  float up = 1.0 - a_tex0.y;  // 1 at the blade tops, 0 at the roots
  vec3 pos = a_position;

  vec2 wind = vec2(0.8, 0.6);
  float along = dot(pos.xz, wind);
  float gust = 0.5 + 0.5 * sin(along * 0.021 - time * 9.0);
  float wave = 0.55 + 0.45 * sin(along * 0.06 - time * 31.0);
  float flutter = sin(pos.x * 0.37 + pos.z * 0.29 + time * 57.0);
  float bend = up * ((0.5 + 1.6 * gust) * wave + 0.25 * flutter);
  pos.xz += wind * bend;
  pos.y -= 0.12 * up * bend * bend;

  vec4 p = vec4(pos, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  v_uv = a_tex0;

  vec3 n = normalize(a_normal);
  vec3 sun = normalize(c[8].xyz);
  vec3 eye = EyePosition();
  vec3 view = normalize(world - eye);
  // The same two lights as the land under the grass: the sun's own colour by its height (white
  // at noon, gold when low, orange-red at dusk) and the sky of the hour from above (c10 is the
  // land's light with its blue halved).
  vec3 sunColor = SunLight(sun.y);
  vec3 skyLight = c[10].rgb * vec3(1.0, 1.0, 2.0);
  float sunUp = smoothstep(-0.1, 0.05, sun.y);

  // Each tuft gets its own shade, so the meadow is not one flat green: some blades dry and
  // golden, some lush and dark. A tuft is twelve vertices in a row.
  float seed = Hash(float(gl_VertexID / 12));
  vec3 tint = mix(vec3(0.82, 0.95, 0.78), vec3(1.18, 1.08, 0.72), seed * seed);

  // Blades stand up from the ground: light them as something between the ground and a
  // vertical leaf, with a wrap so the shaded side is never black.
  float diffuse = clamp((dot(normalize(n + vec3(0.0, 0.6, 0.0)), sun) + 0.35) / 1.35, 0.0, 1.0);
  // Seen against the sun the thin blades let its light through and their tips glow warm.
  float through = pow(clamp(dot(view, sun) * 0.5 + 0.5, 0.0, 1.0), 6.0) * up * up;
  // Deep in the tuft the blades shade each other: darker toward the roots.
  float roots = mix(0.35, 1.0, pow(up, 0.7));
  // At dusk the grass loses its green and takes the purple-grey of the twilight sky above it
  // before it goes dark: once the sun touches the horizon its orange only grazes the blades
  // (and still glows through the tips against it), while the light from the darkening sky
  // overhead, blue-violet rather than the orange of the horizon, lights the meadow.
  float day = smoothstep(-0.02, 0.3, sun.y);
  float twilight = (1.0 - day) * smoothstep(-0.3, -0.06, sun.y);
  vec3 twilightSky = vec3(0.85, 0.68, 1.3) * smoothstep(-0.35, 0.02, sun.y);
  vec3 ambient = mix(skyLight * mix(vec3(1.0, 0.9, 1.25), vec3(0.62), day), twilightSky, twilight);
  float direct = diffuse * 1.05 * sunUp * (1.0 - 0.8 * twilight);
  v_grey = 0.75 * (1.0 - day);
  v_light = tint * (ambient * (0.5 + 0.3 * up) + sunColor * direct) * roots +
            sunColor * vec3(1.0, 0.85, 0.45) * (through * 0.9 * sunUp);

  // Haze of the hour, as thick as over the land the grass stands on (thicker low down, and the
  // field's rim swallowed whole), so near and far blades sit in the same air as the ground: the
  // land's light with its blue restored is the sky near the horizon.
  float dist = length(world - eye);
  float density = c[9].w * 8.7 * (0.55 + 0.9 * exp(-world.y / 40.0));
  float fog = 1.0 - exp(-(dist * density) * (dist * density));
  fog = max(fog, smoothstep(300.0, 380.0, max(abs(world.x), abs(world.z))));
  v_fog = vec4(c[9].rgb * skyLight, 1.0 - fog);
}
