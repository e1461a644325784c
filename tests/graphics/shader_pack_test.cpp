// The build-time shader packer: what it accepts, and that the device reads what it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/gpu_shader_file.h"
#include "tools/shaderpack/shader_pack.h"

namespace {

// Checks the packer from both ends: source text goes in through shaderpack::Pack, and the bytes it
// returns are read back with gpu::ParseShaderFile. The first two tests work wholly in memory. The
// last one opens staged files by a relative path, so it depends on the directory the tests are
// started in.
TEST(ShaderPack, VersionLineDecidesWhatIsPacked) {
  struct Case {
    const char* source;
    bool packed;
  };
  const Case cases[] = {
      {"#version 330 core\nvoid main() {}\n", true},
      {"#version 450 core\r\nvoid main() {}\n", true},
      {"#version 330  core  \nvoid main() {}", true},
      {"#version 330\nvoid main() {}\n", false},            // no profile
      {"#version 330 compatibility\nvoid main() {}\n", false},
      {"#version 300 core\nvoid main() {}\n", false},       // too old
      {"// comment first\n#version 330 core\n", false},     // must begin the file
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string error;
    std::string packed = shaderpack::Pack(shaderpack::kStagePixel, c.source, &error);
    EXPECT_EQ(!packed.empty(), c.packed);
    // Result and message exclude each other: a packed source leaves the error empty, a refused one
    // must fill it.
    EXPECT_EQ(error.empty(), c.packed);
  }
  std::string error;
  // This version line is an accepted one, so the refusal can only come from stage number 3.
  EXPECT_TRUE(shaderpack::Pack(3, "#version 330 core\n", &error).empty());
}

TEST(ShaderPack, DeviceReadsThePackedBytesForTheirStageOnly) {
  const std::string source = "#version 330 core\nout vec4 o_color;\nvoid main() {}\n";
  const std::string packed = shaderpack::Pack(shaderpack::kStageVertex, source, nullptr);
  // The source follows the header unchanged, so the size is exact, with no padding or terminator.
  ASSERT_EQ(packed.size(), shaderpack::kHeaderSize + source.size());
  EXPECT_EQ(packed.substr(0, 4), "PLSH");
  EXPECT_EQ(packed, gpu::MakeShaderFile(gpu::ShaderStage::Vertex, source));
  std::string read;
  ASSERT_TRUE(gpu::ParseShaderFile(packed.data(), packed.size(), gpu::ShaderStage::Vertex, &read));
  EXPECT_EQ(read, source);
  // Same bytes, other stage: the reader has to refuse them, or a vertex program could be loaded as
  // a pixel shader.
  EXPECT_FALSE(gpu::ParseShaderFile(packed.data(), packed.size(), gpu::ShaderStage::Pixel, &read));
}

TEST(ShaderPack, StagedShadersAreAllPackedSources) {
  // The build packs shaders/ into the staged tree the tests run in.
  const char* files[] = {"Basic3D.vs", "Basic3D.ps", "Sprite.ps", "Font.ps",
                         "SharpEdge_2_0.ps", "SharpEdge_3_0.ps"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string("engine/shaders/d3d9/") + name, std::ios::binary);
    ASSERT_TRUE(in.good());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name alone gives the expected stage: anything without ".vs" is read as a pixel shader.
    const bool vertex = std::string(name).find(".vs") != std::string::npos;
    std::string source;
    EXPECT_TRUE(gpu::ParseShaderFile(bytes.data(), bytes.size(),
                                     vertex ? gpu::ShaderStage::Vertex : gpu::ShaderStage::Pixel,
                                     &source));
  }
}

}  // namespace
