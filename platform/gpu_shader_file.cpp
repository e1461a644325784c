/*
 * Packs GLSL text into a small binary container and unpacks it again. MakeShaderFile writes a tag,
 * the stage, a format version and the text length, then the text; ParseShaderFile checks those
 * fields in the same order and hands out the text only when all of them and the #version line
 * pass.
 */
#include "platform/gpu_shader_file.h"

#include <cstring>

namespace gpu {

namespace {

uint32_t ReadU32(const unsigned char* p) {
  // Assembled byte by byte, so the result depends on neither the host's byte order nor the
  // pointer's alignment.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// "#version 330 core" or later, as the first line (leading blanks and tabs allowed).
bool HasCoreVersionLine(const std::string& src) {
  size_t i = 0;
  while (i < src.size() && (src[i] == ' ' || src[i] == '\t')) ++i;
  static const char kTag[] = "#version";
  if (src.compare(i, sizeof(kTag) - 1, kTag) != 0) return false;
  i += sizeof(kTag) - 1;
  if (i >= src.size() || (src[i] != ' ' && src[i] != '\t')) return false;
  while (i < src.size() && (src[i] == ' ' || src[i] == '\t')) ++i;
  unsigned version = 0;
  size_t digits = 0;
  // Stopping at four digits keeps the number small; with "33000" the fifth digit is left over and
  // fails the blank check below.
  while (i < src.size() && src[i] >= '0' && src[i] <= '9' && digits < 4) {
    version = version * 10 + static_cast<unsigned>(src[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || version < 330) return false;
  if (i >= src.size() || (src[i] != ' ' && src[i] != '\t')) return false;
  while (i < src.size() && (src[i] == ' ' || src[i] == '\t')) ++i;
  if (src.compare(i, 4, "core") != 0) return false;
  i += 4;
  while (i < src.size() && (src[i] == ' ' || src[i] == '\t' || src[i] == '\r')) ++i;
  return i == src.size() || src[i] == '\n';
}

}  // namespace

bool ParseShaderFile(const void* bytes, size_t size, ShaderStage stage, std::string* source) {
  if (!bytes || size < kShaderFileHeaderSize) return false;
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (std::memcmp(p, "PLSH", 4) != 0) return false;
  if (ReadU32(p + 4) != static_cast<uint32_t>(stage)) return false;
  if (ReadU32(p + 8) != kShaderFileVersion) return false;
  uint32_t length = ReadU32(p + 12);
  // An exact match refuses both cut-off files and trailing bytes; the size check above keeps the
  // subtraction from wrapping.
  if (length != size - kShaderFileHeaderSize) return false;
  std::string src(reinterpret_cast<const char*>(p + kShaderFileHeaderSize), length);
  if (src.find('\0') != std::string::npos) return false;
  if (!HasCoreVersionLine(src)) return false;
  // Written only on success, so a failed parse leaves the caller's string alone; null just
  // validates.
  if (source) *source = std::move(src);
  return true;
}

std::string MakeShaderFile(ShaderStage stage, const std::string& source) {
  std::string out = "PLSH";
  WriteU32(out, static_cast<uint32_t>(stage));
  WriteU32(out, kShaderFileVersion);
  WriteU32(out, static_cast<uint32_t>(source.size()));
  out += source;
  return out;
}

}  // namespace gpu
