// The device's shader file: what both devices accept and what they refuse.
#include <gtest/gtest.h>

#include "platform/gpu_fake_device.h"
#include "platform/gpu_shader_file.h"

using gpu::ShaderStage;

// Each row builds one shader file in memory and parses it for a given stage. The refused rows
// mostly spoil a single property of an otherwise good file, so a failure points at one check in
// the parser.
TEST(ShaderFile, AcceptsExactlyTheFormat) {
  const std::string good = "#version 330 core\nvoid main() {}\n";
  struct Case {
    const char* name;
    std::string bytes;
    ShaderStage stage;
    bool ok;
  };
  // The header still states the full source length, so dropping the last byte leaves the data one
  // byte short; the next case adds a byte the length doesn't cover.
  std::string truncated = gpu::MakeShaderFile(ShaderStage::Pixel, good);
  truncated.pop_back();
  std::string longer = gpu::MakeShaderFile(ShaderStage::Pixel, good) + "x";
  std::string badMagic = gpu::MakeShaderFile(ShaderStage::Pixel, good);
  badMagic[0] = 'X';
  std::string badVersion = gpu::MakeShaderFile(ShaderStage::Pixel, good);
  badVersion[8] = 2;
  // The stage column is what the parser is asked for, not what the file was made with: "wrong
  // stage" packs a vertex file and requests pixel. "header only" passes its size of 12 because the
  // literal contains NULs; without it the string would end after five bytes.
  const Case cases[] = {
      {"pixel", gpu::MakeShaderFile(ShaderStage::Pixel, good), ShaderStage::Pixel, true},
      {"vertex", gpu::MakeShaderFile(ShaderStage::Vertex, good), ShaderStage::Vertex, true},
      {"later core version", gpu::MakeShaderFile(ShaderStage::Pixel, "#version 450 core\r\nvoid main(){}"),
       ShaderStage::Pixel, true},
      {"wrong stage", gpu::MakeShaderFile(ShaderStage::Vertex, good), ShaderStage::Pixel, false},
      {"length short of the data", longer, ShaderStage::Pixel, false},
      {"data short of the length", truncated, ShaderStage::Pixel, false},
      {"magic", badMagic, ShaderStage::Pixel, false},
      {"format version", badVersion, ShaderStage::Pixel, false},
      {"header only", std::string("PLSH\2\0\0\0\1\0\0\0", 12), ShaderStage::Pixel, false},
      {"old version", gpu::MakeShaderFile(ShaderStage::Pixel, "#version 120\nvoid main(){}"),
       ShaderStage::Pixel, false},
      {"not core", gpu::MakeShaderFile(ShaderStage::Pixel, "#version 330 compatibility\n"),
       ShaderStage::Pixel, false},
      {"no version line", gpu::MakeShaderFile(ShaderStage::Pixel, "void main(){}\n#version 330 core\n"),
       ShaderStage::Pixel, false},
      {"NUL in the source", gpu::MakeShaderFile(ShaderStage::Pixel, good + std::string(1, '\0')),
       ShaderStage::Pixel, false},
  };
  for (const Case& c : cases) {
    // A marker value shows that a refused file leaves the output string unwritten.
    std::string source = "untouched";
    EXPECT_EQ(gpu::ParseShaderFile(c.bytes.data(), c.bytes.size(), c.stage, &source), c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(source.rfind("#version", 0), 0u) << c.name;
    else
      EXPECT_EQ(source, "untouched") << c.name;
  }
  // Empty input must be refused without touching either null pointer.
  EXPECT_FALSE(gpu::ParseShaderFile(nullptr, 0, ShaderStage::Pixel, nullptr));
}

TEST(ShaderFile, TheFakeDeviceKeepsTheSourceAndRefusesOtherBytes) {
  gpu::PresentParameters pp;
  pp.backBufferWidth = 4;
  pp.backBufferHeight = 4;
  gpu::FakeDevice device(pp);
  const std::string src = "#version 330 core\nvoid main() {}\n";
  std::string file = gpu::MakeShaderFile(ShaderStage::Vertex, src);
  gpu::VertexShader* vs = nullptr;
  // An assertion, since the lines below use vs and would otherwise work on a null shader.
  ASSERT_EQ(device.CreateVertexShader(file.data(), file.size(), &vs), gpu::kOk);
  EXPECT_EQ(gpu::FakeDevice::SourceOf(vs), src);
  gpu::PixelShader* ps = nullptr;
  // The same vertex bytes go to the pixel call, so only the stage is wrong.
  EXPECT_EQ(device.CreatePixelShader(file.data(), file.size(), &ps), gpu::kErrInvalidCall);
  EXPECT_EQ(ps, nullptr);
  vs->Release();
}
