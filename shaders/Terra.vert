#version 330 core
// Terra: the flat terrain grid (at y = 1, texture coordinates 0 .. 128/129) lifted by a
// height field. Each tile reads its own window of the map, and the windows of neighbouring
// tiles meet on the same texels, so shared edge vertices take the same height.
//   c0..c3  rows of the transposed world-view-projection
//   c4..c6  the first three columns of the world matrix (w = translation)
//   c8      the tile's window into the height and normal maps: scale xy, offset zw
//   c9.x    height of the map's full value in world units
//   c10     x: the drawn grid's texture coordinate times this is the vertex's column and row on
//           the full grid (129 for the full grid, 130 for the coarse one, whose vertices sit on
//           every other column and row), y: vertices per side of the full grid (129),
//           z: the full grid's cell size
//   c11     x: the distance from the eye at which the full grid's odd columns and rows start to
//           slide onto the coarse grid's lines, y: one over the distance over which they slide
//           (0: they never do). Where they have slid all the way the full grid makes the same
//           surface as the coarse grid, so a tile drawn full meets a coarse neighbour without a
//           crack and the change from one to the other does not pop.
layout(std140) uniform VSConstants { vec4 c[256]; };
uniform sampler2D vs0;

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_tex0;

out vec2 v_map;     // where this point sits in the height and normal maps
out vec3 v_world;
out vec3 v_toEye;
out float v_height; // 0..1 of the map's range
out float v_scale;  // the height scale, so the shading knows a mountain range from a meadow
out float v_lowAir; // how much thicker the haze is here than high up (valleys hold it)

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
  vec3 eye = EyePosition();
  vec2 cell = round(a_tex0 * c[10].x);
  vec3 grid = a_position;
  if (c[11].y > 0.0) {
    // An odd column slides toward -x onto the even one before it, an odd row toward -z onto
    // the even one after it: with the grid's diagonals that collapses each 2 x 2 block of
    // cells onto the coarse cell's two triangles. The distance is measured to the flat grid,
    // so a vertex two tiles share slides alike in both.
    vec4 flat_ = vec4(grid, 1.0);
    vec3 onPlane = vec3(dot(flat_, c[4]), 0.0, dot(flat_, c[6]));
    float k = clamp((distance(eye, onPlane) - c[11].x) * c[11].y, 0.0, 1.0);
    vec2 slide = mod(cell, 2.0) * k;
    cell += vec2(-slide.x, slide.y);
    grid.xz -= slide * c[10].z;
  }
  vec2 map = cell / c[10].y * c[8].xy + c[8].zw;
  float h01 = textureLod(vs0, map, 0.0).r;
  vec4 p = vec4(grid.x, grid.y - 1.0 + h01 * c[9].x, grid.z, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  v_world = vec3(dot(p, c[4]), dot(p, c[5]), dot(p, c[6]));
  v_toEye = eye - v_world;
  v_map = map;
  v_height = h01;
  v_scale = c[9].x;
  v_lowAir = 0.55 + 0.9 * exp(-v_world.y / 40.0);
}
