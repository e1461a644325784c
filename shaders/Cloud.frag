#version 330 core
// Cloud: one puff of a cluster, a camera-facing disc of vapour. Each cluster is lit as one
// soft ball (bright on the side toward the sun, blue-grey in its own shade), the puff's own
// bulge adds its roundness, and the thin fringes light up when the sun is behind them. The
// shade takes the colour of the sky, and far clusters sink into it.
//   c0  sun position (direction x 500, w = day fraction)
//   c1  the cluster's centre (its puffs float 60 to 120 above it)
//   c2  unit vector from the cluster toward the sun
//   c3  the sky colour of the hour
//   c4.x opacity of the whole set
layout(std140) uniform PSConstants { vec4 c[224]; } ps;
uniform sampler2D s0;

in vec4 v_tex0;
in vec3 v_world;
in vec3 v_normal;
in vec3 v_toEye;

layout(location = 0) out vec4 o_color;

vec3 SunLight(float h) {
  vec3 c = mix(vec3(0.078, 0.110, 0.200), vec3(1.0, 0.573, 0.282), smoothstep(-0.14, 0.02, h));
  return mix(c, vec3(1.0, 0.965, 0.902), smoothstep(0.04, 0.45, h));
}

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  float alpha = t.a * ps.c[4].x;
  if (alpha < 0.004) discard;

  vec3 sunDir = normalize(ps.c[0].xyz);
  vec3 toSun = ps.c[2].xyz;
  vec3 sky = ps.c[3].rgb;
  vec3 light = SunLight(sunDir.y);
  float sunUp = smoothstep(-0.1, 0.06, sunDir.y);

  // The cluster as a ball around the middle of its puffs, rounded further by each puff.
  vec3 core = ps.c[1].xyz + vec3(0.0, 90.0, 0.0);
  vec3 ball = normalize(v_world - core);
  vec3 n = normalize(ball * 0.8 + normalize(v_normal) * 0.6);

  float dist = length(v_toEye);
  vec3 view = v_toEye / dist;  // toward the eye

  // Light through vapour wraps far round: even the far side keeps some of it.
  float wrap = clamp((dot(n, toSun) + 0.55) / 1.55, 0.0, 1.0);
  // Fringes seen against the sun glow (light scattered forward through the thin edge).
  float behind = pow(max(dot(-view, toSun), 0.0), 6.0);
  float thin = 1.0 - t.a;
  // Shade: the sky's colour, paler than the sky itself (vapour scatters light among its
  // own droplets), a little deeper and bluer underneath.
  float top = 0.5 + 0.5 * n.y;
  vec3 pale = mix(sky, vec3(dot(sky, vec3(0.3, 0.5, 0.2))), 0.55);
  vec3 shade = pale * mix(vec3(0.72, 0.76, 0.86), vec3(1.12), top);

  // While the sun is low its light skims in under the clouds and colours their bellies.
  float low = 1.0 - smoothstep(0.0, 0.3, sunDir.y);
  vec3 base = t.rgb;
  vec3 col = base * (light * (wrap * 0.85 * sunUp + 0.3 * low * sunUp * (1.0 - top)) + shade * 0.97) +
             light * (behind * (0.25 + 0.9 * thin) * sunUp);

  // Aerial perspective: far clusters lose contrast into the sky.
  float haze = 1.0 - exp(-dist / 1500.0);
  col = mix(col, sky * 1.05 + light * 0.05 * sunUp, clamp(haze * 0.7, 0.0, 1.0));

  // Soft edges: the fringe fades a little faster than the texture alone would, and the puff
  // fades out well inside its own outline (a lumpy disc, flattened underneath, whose rim would
  // otherwise cut the round texture off in straight lines). The fade is worked out from the
  // texture coordinates, which run smoothly over the whole puff, rather than from anything
  // interpolated per triangle, whose kinks would show on a puff that fills the screen.
  vec2 d = (v_tex0.xy - 0.5) * 2.6;  // in puff radii; +y is down, the flat underside
  float rho = length(vec2(d.x, d.y / (d.y > 0.0 ? 0.46 : 0.7)));
  float facing = abs(dot(normalize(v_normal), view));
  // A puff the camera is about to fly through thins out instead of filling the screen.
  alpha *= smoothstep(0.0, 0.65, t.a) * (1.0 - smoothstep(0.5, 0.88, rho)) *
           smoothstep(0.0, 0.2, facing) * smoothstep(2.0, 45.0, dist);

  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, alpha);
}
