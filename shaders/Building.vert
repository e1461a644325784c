#version 330 core
// Building: the city's walls, roofs and rooftop pieces.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c8.xyz  direction toward the sun
//   c9      light colour (rgb) and haze density (w)
//   c10     haze colour: what the city fades into toward the horizon
layout(std140) uniform VSConstants { vec4 c[256]; };

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec4 v_tex0;    // xy: atlas coordinate
out vec4 v_color0;  // rgb: haze colour, a: how much of it lies between the eye and the wall
out vec3 v_world;
out vec3 v_normal;

void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  v_world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  v_normal = vec3(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz), dot(a_normal, c[6].xyz));
  // Aerial perspective on the view distance: thin near the camera, closing in toward the
  // horizon so the far edge of the city melts into the sky rather than ending on a line.
  float d = max(gl_Position.w, 0.0);
  float density = c[9].w;
  float haze = 1.0 - exp(-density * d * (6.0 + d * 0.006));
  v_color0 = vec4(c[10].rgb, clamp(haze, 0.0, 1.0));
  v_tex0 = vec4(a_tex0, 0.0, 1.0);
}
