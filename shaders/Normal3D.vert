#version 330 core
// Normal3D: a mesh placed by the draw queue's registers that keeps its world-space position
// and normal for the pixel stage, plus a plain fixed light for the simple pixel program that
// pairs with it. For the clouds it also lights each puff here, per vertex: the light varies
// smoothly over a puff (a 169-vertex mesh), and the pixel stage then has only the texture and
// the puff's outline left to do, which is most of what a frame full of clouds costs.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c7.x    1 / far plane
//   c12     sun position (direction x 500, w = day fraction)
//   c13     the cloud cluster's centre (its puffs float 60 to 120 above it)
//   c14     unit vector from the cluster toward the sun
//   c15     the sky colour of the hour
//   c16     the camera's position when w = 1 (else it is worked out from the matrix rows)
//   c17     x: how far the mesh is flattened onto its own z = 0 plane (0 as modelled, 1 flat)
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_color0;
out vec4 v_tex0;
out vec3 v_normal;
out vec3 v_toEye;
out vec3 v_lit;   // what the puff's texture colour is multiplied by
out vec3 v_glow;  // light scattered forward through the thin fringe, seen against the sun
out vec4 v_haze;  // rgb the colour far clusters sink into, a how far they have
out float v_rim;  // 0 on the puff's outline, where its bulge meets the disc's plane
out float v_near; // 0 for a puff whose middle the camera is in, 1 once it is well away
out vec2 v_puff;  // where the puff is, to vary its vapour's fine structure from puff to puff

// The camera's position in the world. The projection sends the eye to w = 0, x = 0, y = 0:
// it is the null vector of those three rows of world-view-projection.
vec3 EyePosition() {
  vec4 a = c[0], b = c[1], d = c[3];
  float x = determinant(mat3(a.yzw, b.yzw, d.yzw));
  float y = -determinant(mat3(a.xzw, b.xzw, d.xzw));
  float z = determinant(mat3(a.xyw, b.xyw, d.xyw));
  float w = -determinant(mat3(a.xyz, b.xyz, d.xyz));
  vec4 local = vec4(vec3(x, y, z) / w, 1.0);
  // That point is in the mesh's own space (the rows include the world matrix): place it.
  return vec3(dot(local, c[4]), dot(local, c[5]), dot(local, c[6]));
}

vec3 SunLight(float h) {
  vec3 col = mix(vec3(0.078, 0.110, 0.200), vec3(1.0, 0.573, 0.282), smoothstep(-0.14, 0.02, h));
  return mix(col, vec3(1.0, 0.965, 0.902), smoothstep(0.04, 0.45, h));
}

// A cloud puff lit as part of its cluster: one soft ball around the middle of its puffs,
// rounded further by the puff's own bulge; the shade takes the sky's colour, and far clusters
// lose contrast into the sky.
void LightPuff(vec3 world, vec3 normal, vec3 toEye) {
  vec3 sunDir = normalize(c[12].xyz);
  vec3 toSun = c[14].xyz;
  vec3 sky = c[15].rgb;
  vec3 light = SunLight(sunDir.y);
  float sunUp = smoothstep(-0.1, 0.06, sunDir.y);

  vec3 core = c[13].xyz + vec3(0.0, 90.0, 0.0);
  vec3 ball = normalize(world - core);
  vec3 n = normalize(ball * 0.8 + normal * 0.6);
  float dist = length(toEye);
  vec3 view = toEye / max(dist, 1e-4);

  // Light through vapour wraps far round: even the far side keeps some of it.
  float wrap = clamp((dot(n, toSun) + 0.55) / 1.55, 0.0, 1.0);
  // Fringes seen against the sun glow (light scattered forward through the thin edge).
  float facingSun = max(dot(-view, toSun), 0.0);
  float f2 = facingSun * facingSun;
  float behind = f2 * f2 * f2;
  // Shade: the sky's colour, paler than the sky itself (vapour scatters light among its own
  // droplets), a little deeper and bluer underneath.
  float top = 0.5 + 0.5 * n.y;
  vec3 pale = mix(sky, vec3(dot(sky, vec3(0.3, 0.5, 0.2))), 0.55);
  vec3 shade = pale * mix(vec3(0.72, 0.76, 0.86), vec3(1.12), top);
  // While the sun is low its light skims in under the clouds and colours their bellies.
  float low = 1.0 - smoothstep(0.0, 0.3, sunDir.y);
  v_lit = light * (wrap * 0.85 * sunUp + 0.3 * low * sunUp * (1.0 - top)) + shade * 0.97;
  v_glow = light * (behind * sunUp);
  // Aerial perspective.
  float haze = 1.0 - exp(-dist / 1500.0);
  v_haze = vec4(sky * 1.05 + light * 0.05 * sunUp, clamp(haze * 0.7, 0.0, 1.0));
}

void main() {
  vec4 p = vec4(a_position.xy, a_position.z * (1.0 - c[17].x), 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  vec3 n = vec3(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz), dot(a_normal, c[6].xyz));
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0, 1.0, 0.0);
  v_normal = n;
  vec3 eye = c[16].w == 1.0 ? c[16].xyz : EyePosition();
  v_toEye = eye - world;
  // A puff is a disc turned to face the camera, all of it about as far away: the whole puff
  // thins out as the camera nears its middle, rather than leaving in one piece when it
  // passes the eye (c4..c6 w hold where it is).
  v_near = smoothstep(30.0, 80.0, distance(eye, vec3(c[4].w, c[5].w, c[6].w)));
  v_puff = vec2(c[4].w + 0.37 * c[5].w, c[6].w) * 0.0173;
  LightPuff(world, n, v_toEye);
  float light = 0.4 + 0.6 * max(dot(n, vec3(0.26726124, 0.80178373, -0.53452248)), 0.0);
  v_color0 = vec4(vec3(light), 1.0);
  v_tex0 = vec4(a_tex0, gl_Position.w * c[7].x, 1.0);
  // A puff bulges out of its flat disc: the normal's depth is 0 where it meets the disc.
  v_rim = abs(a_normal.z);
}
