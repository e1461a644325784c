/*
 * Builds vertex and index arrays for planes, boxes, spheres, height grids and sprite quads, and
 * reads such arrays from CSV text. The generators compute in double, narrow to float through
 * MakeVertex and index the result as separate quads or as a row-by-row grid, with the same winding
 * in both. Functions that can fail fill a local mesh and move it to out as their last step, so a
 * false return leaves out untouched. Indices are 16-bit, so grids above 65536 vertices are
 * refused, while large sprite arrays store one chunk of indices for reuse.
 */
#include "graphics/vertex_geometry.h"

#include <boost/tokenizer.hpp>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace mesh {
namespace {

constexpr double kPi = 3.14159265358979323846;

MeshVertex MakeVertex(double x, double y, double z, double nx, double ny, double nz, double u,
                      double v) {
  MeshVertex m;
  m.x = static_cast<float>(x);
  m.y = static_cast<float>(y);
  m.z = static_cast<float>(z);
  m.nx = static_cast<float>(nx);
  m.ny = static_cast<float>(ny);
  m.nz = static_cast<float>(nz);
  m.u = static_cast<float>(u);
  m.v = static_cast<float>(v);
  return m;
}

// Grid of n columns by rows: cells row by row, columns left to right.
void AppendGridIndices(std::vector<uint16_t>& indices, uint32_t columns, uint32_t rows) {
  for (uint32_t r = 0; r + 1 < rows; ++r) {
    for (uint32_t k = 0; k + 1 < columns; ++k) {
      // With 3 columns, r = 0 and k = 1 give 1, 2, 4 and 5, so the triangles are 1-2-4 and 5-4-2,
      // sharing the edge 2-4. The casts wrap above 65535, so callers must bound columns * rows.
      uint32_t a = r * columns + k, b = a + 1, c = a + columns, d = c + 1;
      indices.insert(indices.end(), {static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                     static_cast<uint16_t>(c), static_cast<uint16_t>(d),
                                     static_cast<uint16_t>(c), static_cast<uint16_t>(b)});
    }
  }
}

// Order: left-top, left-bottom, right-top, right-bottom. Box lists its corners the same way, and
// AppendQuadIndices needs it for the winding.
const double kQuadTex[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

}  // namespace

// For b = 4 this adds 4-6-5 and 7-5-6, which turn the same way. b + 3 must not pass 65535, or the
// casts wrap to unrelated vertices.
void AppendQuadIndices(std::vector<uint16_t>& indices, uint32_t b) {
  indices.insert(indices.end(),
                 {static_cast<uint16_t>(b), static_cast<uint16_t>(b + 2),
                  static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 3),
                  static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2)});
}

MeshData Plane(const double positions[4][3], const double texCoords[4][2]) {
  MeshData m;
  for (int i = 0; i < 4; ++i)
    m.vertices.push_back(MakeVertex(positions[i][0], positions[i][1], positions[i][2], 0, 1, 0,
                                    texCoords[i][0], texCoords[i][1]));
  AppendQuadIndices(m.indices, 0);
  return m;
}

// Faces share no vertices because each needs its own normal and texture corners, giving 24
// vertices and 36 indices.
MeshData Box(const double size[3]) {
  const double hx = size[0] / 2, hy = size[1] / 2, hz = size[2] / 2;
  struct Face {
    double n[3];
    double p[4][3];
  };
  // For positive sizes, each face's corner order makes its triangles wind around the outward
  // normal n; reordering corners can turn a face inside out.
  const Face faces[6] = {
      {{0, 0, -1}, {{-hx, hy, -hz}, {-hx, -hy, -hz}, {hx, hy, -hz}, {hx, -hy, -hz}}},
      {{1, 0, 0}, {{hx, hy, -hz}, {hx, -hy, -hz}, {hx, hy, hz}, {hx, -hy, hz}}},
      {{0, 0, 1}, {{hx, hy, hz}, {hx, -hy, hz}, {-hx, hy, hz}, {-hx, -hy, hz}}},
      {{0, 1, 0}, {{-hx, hy, hz}, {-hx, hy, -hz}, {hx, hy, hz}, {hx, hy, -hz}}},
      {{-1, 0, 0}, {{-hx, hy, hz}, {-hx, -hy, hz}, {-hx, hy, -hz}, {-hx, -hy, -hz}}},
      {{0, -1, 0}, {{-hx, -hy, -hz}, {-hx, -hy, hz}, {hx, -hy, -hz}, {hx, -hy, hz}}},
  };
  MeshData m;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < 4; ++i) {
      const double* p = faces[f].p[i];
      const double* n = faces[f].n;
      m.vertices.push_back(MakeVertex(p[0], p[1], p[2], n[0], n[1], n[2], kQuadTex[i][0],
                                      kQuadTex[i][1]));
    }
    AppendQuadIndices(m.indices, f * 4);
  }
  return m;
}

MeshData Sphere(double radius) {
  MeshData m;
  // 1023 slots of which the 17 x 33 = 561 first are the sphere; the rest are never indexed.
  m.vertices.resize(1023);
  const double step = 11.25 * kPi / 180.0;
  for (int i = 0; i <= 16; ++i) {
    // Column 32 repeats the positions of column 0, up to rounding, but with u = 1; without it the
    // last strip would run the texture backwards from 31/32 to 0.
    for (int j = 0; j <= 32; ++j) {
      double t = step * i, p = step * j;
      double nx = std::sin(t) * std::cos(p), ny = std::cos(t), nz = std::sin(t) * std::sin(p);
      m.vertices[i * 33 + j] =
          MakeVertex(radius * nx, radius * ny, radius * nz, nx, ny, nz, j / 32.0, i / 16.0);
    }
  }
  m.indices.reserve(3072);
  for (int k = 1; k <= 16; ++k) {
    for (int s = 0; s < 32; ++s) {
      int b = 33 * k + s;
      m.indices.insert(m.indices.end(),
                       {static_cast<uint16_t>(b - 33), static_cast<uint16_t>(b - 32),
                        static_cast<uint16_t>(b), static_cast<uint16_t>(b + 1),
                        static_cast<uint16_t>(b), static_cast<uint16_t>(b - 32)});
    }
  }
  return m;
}

bool Heightmap(const Image& image, const double spacing[3], const double texScale[2],
               MeshData& out) {
  if (image.IsEmpty() || image.width < 4 || image.height < 4) return false;
  // a and b count cells. The outermost ring of pixels only supplies neighbour heights for the
  // normals, so a 4 x 4 image gives one cell and 2 x 2 vertices.
  const uint32_t a = image.width - 3, b = image.height - 3;
  // Widened before multiplying so the product cannot wrap. A 258 x 258 image makes exactly 65536
  // vertices and passes.
  if (static_cast<uint64_t>(a + 1) * (b + 1) > 65536) return false;
  const double sx = spacing[0], sy = spacing[1], sz = spacing[2];
  auto h = [&](uint32_t x, uint32_t y) -> double {
    return static_cast<double>((image.pixels[y * image.width + x] >> 16) & 0xFF);
  };
  MeshData m;
  m.vertices.reserve((a + 1) * (b + 1));
  for (uint32_t r = 0; r <= b; ++r) {
    for (uint32_t k = 0; k <= a; ++k) {
      // Differences between the neighbours on either side of pixel (k + 1, r + 1). With 10 on the
      // left, 30 on the right, sx = 1 and sy = 0.5, nx is -10 and ny is 2, so the normal leans
      // away from the rise. Positive spacing makes z fall as r grows, so nz takes the next row
      // minus the previous one.
      double nx = (h(k, r + 1) - h(k + 2, r + 1)) * sy;
      double ny = 2 * sx;
      double nz = (h(k + 1, r + 2) - h(k + 1, r)) * sy;
      double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      if (len > 0) {
        nx /= len;
        ny /= len;
        nz /= len;
      }
      m.vertices.push_back(MakeVertex(sx * k - a * sx / 2, h(k + 1, r + 1) * sy,
                                      b * sz / 2 - sz * r, nx, ny, nz,
                                      k * texScale[0] / a, r * texScale[1] / b));
    }
  }
  AppendGridIndices(m.indices, a + 1, b + 1);
  out = std::move(m);
  return true;
}

bool HeightmapBase(const double cellSize[2], int divisions, MeshData& out) {
  if (divisions < 1 || divisions > 255) return false;  // (d + 1)^2 must fit 16-bit indices
  const uint32_t d = static_cast<uint32_t>(divisions), n = d + 1;
  const double cx = cellSize[0], cz = cellSize[1];
  MeshData m;
  m.vertices.reserve(n * n);
  // Positions span d cells, but texture coordinates divide by the n vertices: with 128 divisions
  // the last column has u = 128/129, not 1.
  for (uint32_t j = 0; j <= d; ++j)
    for (uint32_t i = 0; i <= d; ++i)
      m.vertices.push_back(MakeVertex(cx * i - d * cx / 2, 1, d * cz / 2 - j * cz, 0, 1, 0,
                                      static_cast<double>(i) / n, static_cast<double>(j) / n));
  AppendGridIndices(m.indices, n, n);
  out = std::move(m);
  return true;
}

bool SpriteArrayBase(int count, MeshData& out) {
  // 4 vertices of 32 bytes per quad; keep every buffer size within a signed 32-bit range.
  if (count < 1 || count > (1 << 24)) return false;
  const uint32_t k = static_cast<uint32_t>(count);
  MeshData m;
  const MeshVertex quad[4] = {MakeVertex(-1, 1, 0, 0, 0, -1, 0, 0),
                              MakeVertex(-1, -1, 0, 0, 0, -1, 0, 1),
                              MakeVertex(1, 1, 0, 0, 0, -1, 1, 0),
                              MakeVertex(1, -1, 0, 0, 0, -1, 1, 1)};
  m.vertices.reserve(4 * k);
  for (uint32_t q = 0; q < k; ++q) m.vertices.insert(m.vertices.end(), quad, quad + 4);
  // Vertices are stored for every quad, indices for at most one chunk. 40000 quads give 160000
  // vertices but 16384 * 6 = 98304 indices; exactly 16384 quads still fit 16-bit indices and leave
  // chunkedQuadCount at 0.
  const uint32_t stored = k > kQuadsPerChunk ? kQuadsPerChunk : k;
  m.indices.reserve(6 * stored);
  for (uint32_t q = 0; q < stored; ++q) AppendQuadIndices(m.indices, 4 * q);
  m.chunkedQuadCount = k > kQuadsPerChunk ? k : 0;
  out = std::move(m);
  return true;
}

namespace {

using Tokenizer = boost::tokenizer<boost::escaped_list_separator<char>>;

// One number read back from a text stream; text after the number is ignored.
template <class T>
bool Convert(const std::string& field, T& value) {
  std::istringstream s(field);
  s.imbue(std::locale::classic());
  // A failed extraction can overwrite its target, so it reads into v and the caller's default in
  // value survives.
  T v{};
  if (!(s >> v)) return false;
  value = v;
  return true;
}

bool SplitRow(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  try {
    Tokenizer tokens(line, boost::escaped_list_separator<char>('\\', ',', '"'));
    for (const std::string& t : tokens) fields.push_back(t);
  } catch (const boost::escaped_list_error&) {
    return false;
  }
  return true;
}

bool ReadCount(const std::vector<std::string>& row, long& count) {
  if (row.size() < 2 || row[1].empty()) return false;
  return Convert(row[1], count);
}

}  // namespace

bool ReadCsv(std::istream& in, MeshData& out) {
  // Only the non-empty lines count as rows. A line ending "\r" (a file written with
  // carriage returns) is read as if the return were not there.
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  std::vector<std::string> row;
  // Row 0 holds the vertex count, row 1 is skipped, n vertex rows follow, then the triangle count,
  // another skipped row and the triangles. With 4 vertices and 2 triangles, the vertices are rows
  // 2 to 5, the second count is row 6 and the triangles are rows 8 and 9.
  long vertexCount = 0, triangleCount = 0;
  if (lines.empty() || !SplitRow(lines[0], row) || !ReadCount(row, vertexCount)) return false;
  // Bounding the count by the number of lines also keeps the sums below from overflowing and a
  // huge count from sizing the arrays.
  if (vertexCount < 1 || static_cast<unsigned long>(vertexCount) > lines.size()) return false;
  const size_t n = static_cast<size_t>(vertexCount);
  if (lines.size() < n + 3) return false;  // the triangle-count row is missing
  if (!SplitRow(lines[n + 2], row) || !ReadCount(row, triangleCount)) return false;
  if (triangleCount < 1 || static_cast<unsigned long>(triangleCount) > lines.size()) return false;
  if (lines.size() < n + 4 + static_cast<size_t>(triangleCount)) return false;
  const size_t t = static_cast<size_t>(triangleCount);

  MeshData m;
  m.vertices.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (!SplitRow(lines[2 + i], row)) return false;
    float c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t f = 0; f < 8 && f < row.size(); ++f) Convert(row[f], c[f]);
    m.vertices[i] = MeshVertex{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
  }
  m.indices.resize(3 * t);
  for (size_t i = 0; i < t; ++i) {
    if (!SplitRow(lines[n + 4 + i], row)) return false;
    for (size_t f = 0; f < 3; ++f) {
      unsigned short index = 0;
      if (f < row.size()) Convert(row[f], index);
      if (index >= n) return false;
      m.indices[3 * i + f] = index;
    }
  }
  out = std::move(m);
  return true;
}

}  // namespace mesh
