#version 330 core
// Sky: the dome the scene's sky is painted on. The dome is centred on the world origin while
// the camera moves around inside it, so the colour is looked up by the direction from the eye
// rather than by the dome's own texture coordinates: the horizon then stays level wherever
// the camera flies.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec3 v_dir;  // from the eye toward this point of the dome (not normalised: it interpolates)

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

// The dome is drawn after the solid ground, where nothing else has been drawn, and so must lie
// behind everything the scene holds, out to the far plane. Scaling the whole clip position
// leaves the picture as it is (x / w, y / w and z / w do not change, nor does the perspective
// interpolation) and multiplies w, so the depth the device keeps from w puts the dome's
// surface that many times farther off. The dome's radius is a quarter of the far distance; a
// camera can stand well off its centre and the dome still lands beyond the far plane.
const float kBehindEverything = 16.0;

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = kBehindEverything *
                vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vec3 world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  v_dir = world - EyePosition();
}
