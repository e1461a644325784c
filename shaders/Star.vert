#version 330 core
// Star: the night sky. One program draws the star-sky sphere (radius 1520), the star-field
// quads on the sphere of radius 1500 and the shooting-star trails, all turned with the sky.
//   c0..c3  rows of the transposed world-view-projection (one column of the product each)
//   c4..c6  the first three columns of the world matrix (w = translation)
// Stars twinkle softly: each has its own phase, and the phase runs with the star's direction,
// which changes as the sky turns, so the twinkling needs no clock of its own. Near the
// horizon the sky thins out, as real stars drown in the haze there.
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec2 v_uv;
out vec4 v_tint;  // rgb: brightness, a: opacity before the fade-in

float Hash(float n) {
  return fract(sin(n * 12.9898) * 43758.5453);
}

const float kBehindEverything = 16.0;

void main() {
  vec4 p = vec4(a_position, 1.0);
  // Behind everything within the far plane, as the sky's dome (the depth kept falls with w).
  gl_Position = kBehindEverything * vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  vec3 dir = normalize(world);
  float horizon = smoothstep(-0.03, 0.3, dir.y);
  v_uv = a_tex0;

  float radius = length(a_position);
  if (radius > 1510.0) {
    // The star-sky sphere: let the last glow of the dome show through near the horizon.
    v_tint = vec4(vec3(1.0), mix(0.35, 1.0, horizon));
    return;
  }
  float id = float(gl_VertexID >> 2);
  // Shooting-star trail quads are the 3.5-unit heads on the horizontal great circle.
  bool trail = abs(abs(a_position.y) - 3.5) < 0.001 && abs(length(a_position.xz) - 1500.004) < 0.01;
  if (trail) {
    // The head is quad 0; the tail thins and fades over the 160 quads behind it.
    float along = id / 159.0;
    float tail = pow(1.0 - along, 2.2);
    v_tint = vec4(vec3(1.0 + 0.6 * tail), tail * horizon);
    return;
  }
  float seed = Hash(id);
  float phase = dot(dir, vec3(37.0, 53.0, 41.0)) * (0.6 + 0.8 * seed) + seed * 6.2832;
  float twinkle = 0.78 + 0.14 * sin(phase) + 0.08 * sin(phase * 2.7 + 1.3);
  v_tint = vec4(vec3(twinkle * (1.0 + 0.3 * seed)), twinkle * horizon);
}
