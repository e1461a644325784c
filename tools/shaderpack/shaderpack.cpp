// Build-time packer: shaderpack vs|ps <source> <output>. The source has already been checked
// by glslangValidator; this adds the header the device expects.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "shader_pack.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: shaderpack vs|ps <source> <output>\n";
    return 2;
  }
  std::string kind = argv[1];
  uint32_t stage = kind == "vs" ? shaderpack::kStageVertex
                   : kind == "ps" ? shaderpack::kStagePixel
                                  : 0;
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "shaderpack: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  std::string packed = shaderpack::Pack(stage, source, &error);
  if (packed.empty()) {
    std::cerr << argv[2] << ": " << error << "\n";
    return 1;
  }
  // Written to a temporary name first so an interrupted build never leaves half a file.
  std::string tmp = std::string(argv[3]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
    if (!out) {
      std::cerr << "shaderpack: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[3]) != 0) {
    std::cerr << "shaderpack: cannot rename to " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
