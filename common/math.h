#pragma once
// Shared geometry types: three doubles, a row-major 4 x 4 matrix in the row-vector
// convention (translation in the last row), and the camera record.

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

struct Mat4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Camera {
  Vec3 eye;
  Vec3 target;
  Vec3 up{0, 1, 0};
  double fov = 45.0;  // vertical field of view in degrees
  double farPlane = 1000.0;
};
