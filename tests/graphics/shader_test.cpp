// The shader service on the recording device, with the packed shaders of the staged tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "services_on_fake_device_fixture.h"
#include "platform/gpu_shader_file.h"
#include "support/temp_dir.h"

namespace {

// Drives the shader service that the fixture has already started and checks what reaches the
// recording device: selections by number, the source text behind each number, and converted
// constants. Later tests lose and reset the service, or start a second one on the same device, to
// show that it works from the bytes it read first. The shader files are found by relative path, so
// the current directory matters throughout.
class ShaderTest : public GraphicsFixture {};

TEST_F(ShaderTest, SelectionReachesTheDeviceOnlyOnChange) {
  // Start-up selected vertex shader 1 and pixel shader 0.
  EXPECT_EQ(Shaders().GetCurrentVertexShader(), 1);
  EXPECT_EQ(Shaders().GetCurrentPixelShader(), 0);
  EXPECT_EQ(m_device->CurrentPixelShader(), nullptr);
  Shaders().SetVertexShader(1);
  EXPECT_EQ(m_device->Count("SetVertexShader"), 0u);
  Shaders().SetVertexShader(5);
  Shaders().SetVertexShader(5);
  Shaders().SetPixelShader(9);
  Shaders().SetPixelShader(9);
  // Four selections after the clearing in SetUp, but two calls: the repeats of 5 and 9 stop at the
  // cached number.
  EXPECT_EQ(m_device->Recorder().Names(), "SetVertexShader SetPixelShader");
  // Number 0: no shader on the device.
  Shaders().SetVertexShader(0);
  EXPECT_EQ(m_device->CurrentVertexShader(), nullptr);
  // Numbers past the table select nothing.
  Shaders().SetPixelShader(16);
  Shaders().SetVertexShader(-1);
  // The three calls are vertex 5, pixel 9 and vertex 0; 16 and -1 added none.
  EXPECT_EQ(m_device->Count("SetVertexShader") + m_device->Count("SetPixelShader"), 3u);
}

// Reads a staged file whole and lets ParseShaderFile take off the header, which leaves the text
// that SourceOf reports for a shader made from it. The check is an EXPECT because ASSERT macros
// cannot be used in a function that returns a value; after a failure the caller still gets a
// string to compare.
std::string SourceInFile(const std::string& name, gpu::ShaderStage stage) {
  std::ifstream in("engine/shaders/d3d9/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string source;
  EXPECT_TRUE(gpu::ParseShaderFile(bytes.data(), bytes.size(), stage, &source)) << name;
  return source;
}

TEST_F(ShaderTest, EveryNumberSelectsItsFile) {
  // The position in these tables is the shader number less one, since number 0 stands for no
  // shader: Basic3D.ps at index 3 is pixel shader 4.
  const char* vertexFiles[] = {"Basic3D.vs", "Normal3D.vs", "Sky.vs", "Terra.vs",
                               "Grass.vs", "Sea.vs", "Building.vs", "Star.vs",
                               "Butterfly.vs", "BldLight.vs", "Trail.vs"};
  const char* pixelFiles[] = {"Sprite.ps", "Font.ps", "SharpEdge_3_0.ps", "Basic3D.ps",
                              "Normal3D.ps", "Sky.ps", "Cloud.ps", "Terra.ps",
                              "Grass.ps", "Sea.ps", "Building.ps", "Star.ps",
                              "Butterfly.ps", "BldLight.ps", "Trail.ps"};
  // Counting down makes each step a real change. Vertex shader 1 is current at the start, so it is
  // selected last, after 2.
  for (int n = 11; n >= 1; --n) {
    Shaders().SetVertexShader(n);
    EXPECT_EQ(gpu::FakeDevice::SourceOf(m_device->CurrentVertexShader()),
              SourceInFile(vertexFiles[n - 1], gpu::ShaderStage::Vertex));
  }
  for (int n = 15; n >= 1; --n) {
    Shaders().SetPixelShader(n);
    EXPECT_EQ(gpu::FakeDevice::SourceOf(m_device->CurrentPixelShader()),
              SourceInFile(pixelFiles[n - 1], gpu::ShaderStage::Pixel));
  }
}

TEST_F(ShaderTest, FloatConstantsAreConvertedInOrder) {
  double values[20];
  // Twenty values fill five registers of four. None of them is exact in binary, so the comparison
  // with the cast value below shows the narrowing from double to float.
  for (int i = 0; i < 20; ++i) values[i] = 0.5 * i + 0.1;
  Shaders().SetVSConstants(8, values, 5);
  auto calls = m_device->Named("SetVertexShaderConstantF");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{8, 5}));
  ASSERT_EQ(calls[0].floats.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(calls[0].floats[i], static_cast<float>(values[i]));
  Shaders().SetPSConstants(2, values, 1);
  // Register 2, fourth component: float 2 * 4 + 3 = 11 holds values[3], which is 1.6.
  EXPECT_EQ(m_device->PixelConstants()[2 * 4 + 3], static_cast<float>(values[3]));
  const int32_t bools[3] = {1, 0, 7};
  Shaders().SetVSBoolConstants(4, bools, 3);
  Shaders().SetPSBoolConstants(0, bools, 2);
  // The values start at register 4, so the third one lands in 6, and it stays 7 instead of being
  // turned into 1.
  EXPECT_EQ(m_device->VertexBools()[6], 7);
  EXPECT_EQ(m_device->PixelBools()[0], 1);
}

TEST_F(ShaderTest, ResetRebuildsFromMemoryWithoutTheFiles) {
  const std::filesystem::path home = std::filesystem::current_path();
  const test_support::TempDir dir("plume_no_shaders");
  const std::filesystem::path empty = dir.Path();
  std::filesystem::current_path(empty);
  // A fresh service cannot start here...
  CShaderD3D9 fresh;
  EXPECT_FALSE(fresh.Init(m_device.get(), true));
  // ...but the running one resets from the bytes it keeps.
  Shaders().SetVertexShader(3);
  Shaders().OnLostDevice();
  bool reset = Shaders().OnResetDevice(m_device.get(), true);
  // The current directory belongs to the whole process. It is put back before the ASSERT, which
  // would leave the function and strand later tests in the empty folder.
  std::filesystem::current_path(home);
  ASSERT_TRUE(reset);
  m_device->ClearCalls();
  Shaders().SetVertexShader(3);  // the cached number was forgotten
  EXPECT_EQ(m_device->Count("SetVertexShader"), 1u);
}

TEST_F(ShaderTest, SharpEdgeFileFollowsTheShaderModelOfTheFirstLoad) {
  CShaderD3D9 sm2;
  ASSERT_TRUE(sm2.Init(m_device.get(), false));
  sm2.SetPixelShader(3);
  // The text kBand is the mark by which the test knows the file. It must be found again after the
  // reset below, although that passes true where Init got false.
  EXPECT_NE(gpu::FakeDevice::SourceOf(m_device->CurrentPixelShader()).find("kBand"),
            std::string::npos);
  // A later start with shader model 3 reuses the bytes already read.
  sm2.OnLostDevice();
  ASSERT_TRUE(sm2.OnResetDevice(m_device.get(), true));
  sm2.SetPixelShader(3);
  EXPECT_NE(gpu::FakeDevice::SourceOf(m_device->CurrentPixelShader()).find("kBand"),
            std::string::npos);
}

TEST_F(ShaderTest, RejectedShaderFailsTheStart) {
  // Armed after SetUp has started the fixture's own service, so the failure falls on the local
  // one.
  m_device->FailNext("CreatePixelShader", 1, 4);
  CShaderD3D9 shaders;
  EXPECT_FALSE(shaders.Init(m_device.get(), true));
}

}  // namespace
