#version 330 core
// Normal3D: a mesh placed by the draw queue's registers that keeps its world-space position
// and normal for the pixel stage (the clouds light their puffs from these), plus a plain
// fixed light for the simple pixel program that pairs with it.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c7.x    1 / far plane
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_color0;
out vec4 v_tex0;
out vec3 v_world;
out vec3 v_normal;
out vec3 v_toEye;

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

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  v_world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  vec3 n = vec3(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz), dot(a_normal, c[6].xyz));
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0, 1.0, 0.0);
  v_normal = n;
  v_toEye = EyePosition() - v_world;
  float light = 0.4 + 0.6 * max(dot(n, vec3(0.26726124, 0.80178373, -0.53452248)), 0.0);
  v_color0 = vec4(vec3(light), 1.0);
  v_tex0 = vec4(a_tex0, gl_Position.w * c[7].x, 1.0);
}
