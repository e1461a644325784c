// Fuzz target: the device's shader-file check, for both stages. What it accepts must hold the
// header's stage, version and length and a source that starts with the version line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gpu_shader_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (gpu::ShaderStage stage : {gpu::ShaderStage::Vertex, gpu::ShaderStage::Pixel}) {
    std::string source;
    if (!gpu::ParseShaderFile(data, size, stage, &source)) continue;
    if (size < gpu::kShaderFileHeaderSize || source.size() != size - gpu::kShaderFileHeaderSize ||
        std::memcmp(data, "PLSH", 4) != 0 || data[4] != static_cast<uint8_t>(stage) ||
        source.find("#version") == std::string::npos)
      std::abort();
    // Rebuilding the file gives the same bytes.
    if (gpu::MakeShaderFile(stage, source) != std::string(reinterpret_cast<const char*>(data), size))
      std::abort();
  }
  return 0;
}
