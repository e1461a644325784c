// Meshes in the engine's CSV format: a count line (the count in the second field), a
// header line, one line per vertex (position, normal, texture coordinate), then a count
// line and a header for the triangles and one line of three indices per triangle. Also
// the texture the cloud puffs wear.
#include <cstdio>

#include "assets.h"

namespace assetgen {

namespace {

struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;  // three per triangle
};

std::string Number(float f) {
  if (f == 0) f = 0;  // no "-0" in the files
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", double(f));
  return buf;
}

std::vector<uint8_t> ToCsv(const Mesh& m) {
  std::string s;
  s += "vertices," + std::to_string(m.vertices.size()) + "\n";
  s += "x,y,z,nx,ny,nz,u,v\n";
  for (const Vertex& v : m.vertices) {
    s += Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + "," + Number(v.nx) + "," + Number(v.ny) + "," +
         Number(v.nz) + "," + Number(v.u) + "," + Number(v.v) + "\n";
  }
  s += "triangles," + std::to_string(m.indices.size() / 3) + "\n";
  s += "i0,i1,i2\n";
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
    s += std::to_string(m.indices[i]) + "," + std::to_string(m.indices[i + 1]) + "," + std::to_string(m.indices[i + 2]) + "\n";
  return std::vector<uint8_t>(s.begin(), s.end());
}

constexpr int kRings = 6, kSegments = 28, kFarSegments = 14;

// A cloud puff: a lumpy disc in the x-y plane that bulges toward -z, the side a billboard
// turns toward the camera, with normals of the matching ellipsoid so the shader can light
// it like a ball of vapour. Triangles are wound so their edge cross product points along
// the normal, as the engine's generated quads are. Its bottom is flatter than its top.
// `rings` x `segments` sets the detail: the demo draws puffs that are small on screen with a
// coarse copy of the same puff: its rings keep the light across the puff, and half as
// many segments around them still follow the lumps of the outline.
Mesh CloudPuff(double radius, double aspect, double depth, uint32_t seed, int rings, int segments) {
  Mesh m;
  auto add = [&](double x, double y, double rho) {
    double z = -depth * radius * std::sqrt(std::max(0.0, 1 - rho * rho));
    double ry = radius * aspect * (y < 0 ? 0.65 : 1.0);
    double nx = x / (radius * radius), ny = y / (ry * ry), nz = z / (depth * radius * depth * radius);
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len == 0) { nx = 0; ny = 0; nz = -1; len = 1; }
    double span = radius * 1.3;
    m.vertices.push_back({float(x), float(y), float(z), float(nx / len), float(ny / len), float(nz / len),
                          float(0.5 + 0.5 * x / span), float(0.5 - 0.5 * y / span)});
  };
  add(0, 0, 0);
  for (int k = 1; k <= rings; ++k) {
    double rho = double(k) / rings;
    for (int s = 0; s < segments; ++s) {
      double a = 2 * kPi * s / segments;
      // Lumps grow toward the rim: the outline is a ring of smaller bulges.
      double lump = 1 + 0.22 * rho * Noise2(std::cos(a) * 1.8 + 5, std::sin(a) * 1.8 + 5, 0, 0, seed) +
                    0.1 * rho * std::sin(a * 5 + seed);
      double r = rho * radius * lump;
      double x = r * std::cos(a), y = r * std::sin(a) * aspect;
      if (y < 0) y *= 0.65;
      add(x, y, rho);
    }
  }
  auto ring = [&](int k, int s) { return uint16_t(1 + (k - 1) * segments + (s % segments)); };
  for (int s = 0; s < segments; ++s) {
    m.indices.insert(m.indices.end(), {0, ring(1, s + 1), ring(1, s)});
  }
  for (int k = 1; k < rings; ++k)
    for (int s = 0; s < segments; ++s) {
      m.indices.insert(m.indices.end(), {ring(k, s), ring(k + 1, s + 1), ring(k + 1, s)});
      m.indices.insert(m.indices.end(), {ring(k, s), ring(k, s + 1), ring(k + 1, s + 1)});
    }
  return m;
}

// The ground under one city tile: 1020 x 400 units at height 0, from x = -507.5 to 512.5
// and z = 197.5 down to -202.5, so that the buildings' 15-unit grid (centres at
// 15 column - 500, 15 row - 200) lands in the middle of each repeated street block and
// five tiles 400 apart join edge to edge. Rows run toward -z and columns toward +x, with
// the terrain grid's index pattern.
Mesh CityGround() {
  const int cols = 34, rows = 10;
  const double x0 = -507.5, z0 = 197.5, dx = 30, dz = 40, block = 15;
  Mesh m;
  for (int r = 0; r <= rows; ++r)
    for (int k = 0; k <= cols; ++k) {
      double x = x0 + dx * k, z = z0 - dz * r;
      m.vertices.push_back({float(x), 0, float(z), 0, 1, 0, float((x - x0) / block), float((z0 - z) / block)});
    }
  auto v = [&](int r, int k) { return uint16_t(r * (cols + 1) + k); };
  for (int r = 0; r < rows; ++r)
    for (int k = 0; k < cols; ++k) {
      m.indices.insert(m.indices.end(), {v(r, k), v(r, k + 1), v(r + 1, k)});
      m.indices.insert(m.indices.end(), {v(r + 1, k + 1), v(r + 1, k), v(r, k + 1)});
    }
  return m;
}

// The puff texture: a billowy round cloud, opaque in its body and fraying at the edge;
// the top is a little brighter than the underside.
Canvas CloudTexture() {
  const int n = 256;
  Canvas c(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double dx = (x + 0.5) / n - 0.5, dy = (y + 0.5) / n - 0.5;
      double r = std::sqrt(dx * dx + dy * dy) * 2;  // 1 at the texture's edge
      double billow = Fbm2(dx * 6 + 10, dy * 6 + 10, 5, 0, 501);
      double fray = Fbm2(dx * 14 + 3, dy * 14 + 3, 4, 0, 502);
      double rr = r * (1 + 0.25 * billow + 0.12 * fray);
      double body = 1 - SmoothStep(0.45, 0.78, rr);
      double density = 0.75 + 0.25 * (0.5 + 0.5 * Fbm2(dx * 10, dy * 10, 4, 0, 503));
      float a = float(Clamp(body * density, 0, 1));
      float shade = float(0.86 + 0.14 * Clamp(0.5 - dy * 1.6 + 0.4 * billow, 0, 1));
      c.At(x, y) = {shade, shade, float(std::min(1.0, shade * 1.03)), a};
    }
  return c;
}

// A picture of a mesh for the contact sheet, rendered in software: orthographic, looking
// along +z (the view a billboard gives the camera) or straight down. Each pixel shows the
// texture (if any) lit by a light from the upper left front, or, without a texture, the
// fractional texture coordinates as red and green so their repeats can be checked.
Canvas Preview(const Mesh& m, const Canvas* texture, bool topDown) {
  const int n = 256;
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  auto project = [&](const Vertex& v, double& px, double& py, double& depth) {
    px = v.x;
    py = topDown ? v.z : v.y;
    depth = topDown ? -v.y : v.z;
  };
  for (const Vertex& v : m.vertices) {
    double px, py, d;
    project(v, px, py, d);
    lo[0] = std::min(lo[0], float(px)); hi[0] = std::max(hi[0], float(px));
    lo[1] = std::min(lo[1], float(py)); hi[1] = std::max(hi[1], float(py));
  }
  double scale = (n - 8) / std::max(hi[0] - lo[0], hi[1] - lo[1]);
  Canvas c(n, n, {0, 0, 0, 0});
  std::vector<double> zbuf(size_t(n) * n, 1e30);
  const double light[3] = {-0.45, 0.6, -0.66};
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vertex* v[3] = {&m.vertices[m.indices[t]], &m.vertices[m.indices[t + 1]], &m.vertices[m.indices[t + 2]]};
    double sx[3], sy[3], sz[3];
    for (int k = 0; k < 3; ++k) {
      double px, py, d;
      project(*v[k], px, py, d);
      sx[k] = 4 + (px - lo[0]) * scale;
      sy[k] = n - 4 - (py - lo[1]) * scale;  // up is up on the page
      sz[k] = d;
    }
    double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (std::fabs(area) < 1e-12) continue;
    int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
    int x1 = std::min(n - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
    int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
    int y1 = std::min(n - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        double px = x + 0.5, py = y + 0.5;
        double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
        double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
        double w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        double z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
        if (z >= zbuf[size_t(y) * n + x]) continue;
        zbuf[size_t(y) * n + x] = z;
        double u = w0 * v[0]->u + w1 * v[1]->u + w2 * v[2]->u;
        double vv = w0 * v[0]->v + w1 * v[1]->v + w2 * v[2]->v;
        double nx = w0 * v[0]->nx + w1 * v[1]->nx + w2 * v[2]->nx;
        double ny = w0 * v[0]->ny + w1 * v[1]->ny + w2 * v[2]->ny;
        double nz = w0 * v[0]->nz + w1 * v[1]->nz + w2 * v[2]->nz;
        double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        double lit = 0.35 + 0.65 * std::max(0.0, (nx * light[0] + ny * light[1] + nz * light[2]) / len);
        Color col;
        if (texture) {
          col = texture->SampleWrap(u * texture->width - 0.5, vv * texture->height - 0.5);
          col = {col.r * float(lit), col.g * float(lit), col.b * float(lit), col.a};
        } else {
          col = {float(u - std::floor(u)), float(vv - std::floor(vv)), 0.3f, 1};
        }
        c.At(x, y) = col;
      }
  }
  return c;
}

OutputFile CsvFile(const std::string& path, const Mesh& m, const Canvas* texture, bool topDown) {
  OutputFile f;
  f.path = path;
  f.bytes = ToCsv(m);
  f.preview = std::make_shared<Rgba8>(ToRgba8(Preview(m, texture, topDown)));
  return f;
}

}  // namespace

std::vector<Job> MeshJobs() {
  return {
      [](const Options&) {
        const Canvas puff = CloudTexture();
        return std::vector<OutputFile>{CsvFile("Cloud/cloud0.csv", CloudPuff(26, 0.8, 0.6, 61, kRings, kSegments), &puff, false),
                                       CsvFile("Cloud/cloud1.csv", CloudPuff(34, 0.62, 0.5, 62, kRings, kSegments), &puff, false),
                                       CsvFile("Cloud/cloud0-far.csv", CloudPuff(26, 0.8, 0.6, 61, kRings, kFarSegments), &puff, false),
                                       CsvFile("Cloud/cloud1-far.csv", CloudPuff(34, 0.62, 0.5, 62, kRings, kFarSegments), &puff, false),
                                       CsvFile("City/ground.csv", CityGround(), nullptr, true)};
      },
      [](const Options&) { return std::vector<OutputFile>{PngFile("Cloud/cloud.png", CloudTexture())}; },
  };
}

}  // namespace assetgen
