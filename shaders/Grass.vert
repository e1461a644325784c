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
  vec3 lightColor = c[10].rgb;
  float sunUp = smoothstep(-0.08, 0.12, sun.y);
  // Blades stand up from the ground: light them as something between the ground and a
  // vertical leaf, with a wrap so the shaded side is never black.
  float diffuse = clamp((dot(normalize(n + vec3(0.0, 0.6, 0.0)), sun) + 0.45) / 1.45, 0.0, 1.0);
  vec3 eye = EyePosition();
  vec3 view = normalize(world - eye);
  float through = pow(clamp(dot(view, sun), 0.0, 1.0), 4.0) * up * up;
  float roots = mix(0.38, 1.0, pow(up, 0.7));
  vec3 sky = mix(lightColor, vec3(dot(lightColor, vec3(0.3, 0.5, 0.2))) * vec3(0.7, 0.85, 1.25), 0.5);
  v_light = (sky * 0.45 + lightColor * (diffuse * 0.85 * sunUp)) * roots
            + lightColor * (through * 1.1 * sunUp);

  // Haze of the hour, as thick as over the land the grass stands on (thicker low down, and the
  // field's rim swallowed whole), so near and far blades sit in the same air as the ground: the
  // land's light with its blue restored is the sky near the horizon.
  float dist = length(world - eye);
  float density = c[9].w * 8.7 * (0.55 + 0.9 * exp(-world.y / 40.0));
  float fog = 1.0 - exp(-(dist * density) * (dist * density));
  fog = max(fog, smoothstep(300.0, 380.0, max(abs(world.x), abs(world.z))));
  v_fog = vec4(c[9].rgb * lightColor * vec3(1.0, 1.0, 2.0), 1.0 - fog);
}
