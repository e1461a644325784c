#pragma once
// The device's shader file: "PLSH", stage (1 vertex, 2 pixel), format version 1, source
// length N (each a little-endian uint32), then N bytes of GLSL source starting with a
// "#version 330 core" line (or a later core version). Both devices accept exactly this.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gpu {

enum class ShaderStage : uint32_t { Vertex = 1, Pixel = 2 };

constexpr uint32_t kShaderFileVersion = 1;
constexpr size_t kShaderFileHeaderSize = 16;

// Checks a file's bytes for the given stage and hands out its source. Returns false (and
// leaves source untouched) for anything else: short or long data, wrong magic, stage or
// version, a NUL inside the source, or a first line that is not a core #version of 330 or up.
bool ParseShaderFile(const void* bytes, size_t size, ShaderStage stage, std::string* source);

// The bytes of a shader file holding the source (for tools and tests).
std::string MakeShaderFile(ShaderStage stage, const std::string& source);

}  // namespace gpu
