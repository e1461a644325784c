#version 330 core
// Cloud: one puff of a cluster, a disc of vapour. The vertex stage has lit it (see Normal3D);
// here the puff's texture takes that light, the thin fringes glow when the sun is behind them,
// far clusters sink into the sky, and the puff fades out inside its own outline, which a fine
// noise over the puff breaks up (the texture alone, stretched over a near puff, left a smooth
// oval).
//   c4.x opacity of the whole set
layout(std140) uniform PSConstants { vec4 c[224]; } ps;
uniform sampler2D s0;

in vec4 v_tex0;
in vec3 v_normal;
in vec3 v_toEye;
in vec3 v_lit;
in vec3 v_glow;
in vec4 v_haze;
in float v_rim;
in float v_near;
in vec2 v_puff;

layout(location = 0) out vec4 o_color;

float Hash(vec2 p) {
  p = fract(p * vec2(0.1031, 0.1030));
  p += dot(p, p.yx + 33.33);
  return fract((p.x + p.y) * p.x);
}

// Value noise, smooth between the corners of a unit grid.
float Noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = p - i;
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(Hash(i), Hash(i + vec2(1.0, 0.0)), f.x),
             mix(Hash(i + vec2(0.0, 1.0)), Hash(i + vec2(1.0, 1.0)), f.x), f.y);
}

// The vapour's own fine structure over the puff, about -0.5 .. 0.5: octaves finer than a pixel
// are left out, so a small puff far away does not shimmer.
float Detail(vec2 uv, vec2 offset) {
  float footprint = max(fwidth(uv.x), fwidth(uv.y));
  // Each octave is turned against the last, so that no grid's lines show in the outline.
  const mat2 turn = mat2(0.8, 0.6, -0.6, 0.8);
  vec2 p = uv * 3.0 + offset;
  float sum = 0.0;
  float amplitude = 0.5;
  float frequency = 3.0;
  for (int i = 0; i < 3; ++i) {
    float keep = 1.0 - smoothstep(0.15, 0.4, frequency * footprint);
    sum += amplitude * keep * (Noise(p) - 0.5);
    p = turn * p * 2.03 + 7.31;
    amplitude *= 0.5;
    frequency *= 2.03;
  }
  return sum;
}

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  float alpha = t.a * ps.c[4].x;
  if (alpha < 0.004) discard;

  float thin = 1.0 - t.a;
  vec3 col = t.rgb * v_lit + v_glow * (0.25 + 0.9 * thin);
  col = mix(col, v_haze.rgb, v_haze.a);

  // Soft edges: the fringe fades a little faster than the texture alone would, and the puff
  // fades out well inside its own outline (a lumpy disc, flattened underneath, whose rim would
  // otherwise cut the round texture off in straight lines). The fade is worked out from the
  // texture coordinates, which run smoothly over the whole puff, rather than from anything
  // interpolated per triangle, whose kinks would show on a puff that fills the screen.
  // The noise only ever bites into the outline: pushed outwards, the fade would reach the
  // mesh's own outline, whose straight edges then show on a puff seen near.
  float detail = Detail(v_tex0.xy, v_puff);
  vec2 d = (v_tex0.xy - 0.5) * 2.6;  // in puff radii; +y is down, the flat underside
  float rho = length(vec2(d.x, d.y / (d.y > 0.0 ? 0.46 : 0.7))) + 0.8 * max(detail, 0.0);
  float dist = length(v_toEye);
  float facing = abs(dot(normalize(v_normal), v_toEye)) / dist;
  // A puff the camera is about to fly through thins out instead of filling the screen.
  alpha *= smoothstep(0.0, 0.65, t.a) * (1.0 - smoothstep(0.5, 0.88, rho)) *
           smoothstep(0.0, 0.2, facing) * smoothstep(2.0, 45.0, dist);
  // Where the outline comes inside that fade (the larger puff's flat underside and the dent
  // in its top), the mesh would end in a visible line: the last ring of the puff fades to
  // nothing at the outline itself. A puff whose middle the camera nears thins out whole.
  alpha *= smoothstep(0.0, 0.45, v_rim) * v_near;
  alpha = min(alpha * (1.0 + detail), 1.0);
  col *= 1.0 + 0.35 * detail;

  float dither = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  o_color = vec4(col + (dither - 0.5) / 255.0, alpha);
}
