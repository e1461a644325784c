// CSV meshes: whatever the file holds, the reader either refuses it or hands out a mesh whose
// every index names one of its vertices.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "graphics/vertex_geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  MeshData mesh;
  if (!mesh::ReadCsv(in, mesh)) return 0;
  if (mesh.vertices.empty() || mesh.indices.empty() || mesh.indices.size() % 3 != 0) std::abort();
  for (uint16_t index : mesh.indices)
    if (index >= mesh.vertices.size()) std::abort();
  return 0;
}
