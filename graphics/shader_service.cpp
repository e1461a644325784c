/*
 * Loads numbered shader programs, creates their device objects and forwards selections and
 * constants to the device. Init does the work for both start-up and reset: it reads a file only
 * when its bytes are not yet in memory, so OnLostDevice can drop the objects and keep the bytes.
 * The current numbers act as a cache that filters out repeated selections. That cache holds only
 * while shaders are changed through this class, since a direct device call would leave it stale.
 */
#include "graphics/shader_service.h"

#include "common/binary_reader.h"

namespace {

// The index is the shader number callers pass, so the order is fixed: SetVertexShader(4) means
// Terra.vs. Inserting an entry in the middle would renumber those after it.
const wchar_t* const kVertexFiles[CShaderD3D9::kVertexShaders] = {
    nullptr,
    L"engine/shaders/d3d9/Basic3D.vs",
    L"engine/shaders/d3d9/Normal3D.vs",
    L"engine/shaders/d3d9/Sky.vs",
    L"engine/shaders/d3d9/Terra.vs",
    L"engine/shaders/d3d9/Grass.vs",
    L"engine/shaders/d3d9/Sea.vs",
    L"engine/shaders/d3d9/Building.vs",
    L"engine/shaders/d3d9/Star.vs",
    L"engine/shaders/d3d9/Butterfly.vs",
    L"engine/shaders/d3d9/BldLight.vs",
    L"engine/shaders/d3d9/Trail.vs",
};

// Indexed by shader number like the vertex table. PixelShaderPath answers for number 3 before it
// looks here.
const wchar_t* const kPixelFiles[CShaderD3D9::kPixelShaders] = {
    nullptr,
    L"engine/shaders/d3d9/Sprite.ps",
    L"engine/shaders/d3d9/Font.ps",
    nullptr,  // SharpEdge, by shader model
    L"engine/shaders/d3d9/Basic3D.ps",
    L"engine/shaders/d3d9/Normal3D.ps",
    L"engine/shaders/d3d9/Sky.ps",
    L"engine/shaders/d3d9/Cloud.ps",
    L"engine/shaders/d3d9/Terra.ps",
    L"engine/shaders/d3d9/Grass.ps",
    L"engine/shaders/d3d9/Sea.ps",
    L"engine/shaders/d3d9/Building.ps",
    L"engine/shaders/d3d9/Star.ps",
    L"engine/shaders/d3d9/Butterfly.ps",
    L"engine/shaders/d3d9/BldLight.ps",
    L"engine/shaders/d3d9/Trail.ps",
};

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& bytes) {
  BinaryReader reader;
  // On failure the caller's bytes stay as they were, so a later Init tries the file again.
  if (!reader.Open(path)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(reader.GetSize()));
  if (!data.empty()) {
    reader.Read(data.data(), data.size());
    // Trims the buffer to what was really read, so a short read leaves no zero padding in the
    // program.
    data.resize(reader.GetReadCount());
  }
  bytes = std::move(data);
  return true;
}

// Converts count vectors of four doubles to floats; small uploads use no heap memory.
template <class Send>
void SendFloats(const double* values, uint32_t count, Send send) {
  if (!values || count == 0) return;
  // Room for four vectors, enough for a 4x4 matrix; five vectors need 20 floats and go to the
  // heap. Either buffer lives only until send returns.
  float local[16];
  std::vector<float> heap;
  float* floats = local;
  if (count > 4) {
    heap.resize(size_t(count) * 4);
    floats = heap.data();
  }
  for (size_t i = 0; i < size_t(count) * 4; ++i) floats[i] = static_cast<float>(values[i]);
  send(floats);
}

}  // namespace

const wchar_t* CShaderD3D9::VertexShaderPath(int number) {
  return number > 0 && number < kVertexShaders ? kVertexFiles[number] : nullptr;
}

const wchar_t* CShaderD3D9::PixelShaderPath(int number, bool shaderModel3) {
  if (number == 3)
    return shaderModel3 ? L"engine/shaders/d3d9/SharpEdge_3_0.ps"
                        : L"engine/shaders/d3d9/SharpEdge_2_0.ps";
  return number > 0 && number < kPixelShaders ? kPixelFiles[number] : nullptr;
}

CShaderD3D9::~CShaderD3D9() { ReleaseShaders(); }

void CShaderD3D9::ReleaseShaders() {
  // Each pointer is nulled after its release, so a lost device followed by Init or the destructor
  // cannot release an object twice.
  for (auto& s : m_vertexShaders) {
    if (s) s->Release();
    s = nullptr;
  }
  for (auto& s : m_pixelShaders) {
    if (s) s->Release();
    s = nullptr;
  }
}

bool CShaderD3D9::Init(gpu::Device* device, bool shaderModel3) {
  m_device = device;
  // Both numbers lie outside the tables, so the selections at the end of Init reach the device. If
  // 1 were still recorded from before a reset, SetVertexShader(1) would be skipped as a repeat.
  m_currentVertex = 13;
  m_currentPixel = 17;
  // Objects left from an earlier start are replaced, never leaked.
  ReleaseShaders();
  // Slot 0 stays null, which is what selecting number 0 hands to the device. A failure part-way
  // leaves the shaders made so far for the next ReleaseShaders.
  for (int n = 1; n < kVertexShaders; ++n) {
    std::vector<uint8_t>& bytes = m_vertexBytes[n];
    if (bytes.empty() && !ReadWholeFile(VertexShaderPath(n), bytes)) return false;
    if (gpu::Failed(m_device->CreateVertexShader(bytes.data(), bytes.size(),
                                                 &m_vertexShaders[n])))
      return false;
  }
  for (int n = 1; n < kPixelShaders; ++n) {
    std::vector<uint8_t>& bytes = m_pixelBytes[n];
    if (bytes.empty() && !ReadWholeFile(PixelShaderPath(n, shaderModel3), bytes)) return false;
    if (gpu::Failed(m_device->CreatePixelShader(bytes.data(), bytes.size(),
                                                &m_pixelShaders[n])))
      return false;
  }
  SetVertexShader(1);
  SetPixelShader(0);
  return true;
}

bool CShaderD3D9::SetVertexShader(int number) {
  // A number outside the table selects nothing rather than reading past it.
  if (number < 0 || number >= kVertexShaders || number == m_currentVertex) return true;
  m_device->SetVertexShader(m_vertexShaders[number]);
  m_currentVertex = number;
  return true;
}

bool CShaderD3D9::SetPixelShader(int number) {
  if (number < 0 || number >= kPixelShaders || number == m_currentPixel) return true;
  m_device->SetPixelShader(m_pixelShaders[number]);
  m_currentPixel = number;
  return true;
}

// count is in registers, not floats: a count of 3 reads 12 doubles.
void CShaderD3D9::SetVSConstants(uint32_t startRegister, const double* values, uint32_t count) {
  SendFloats(values, count, [&](const float* f) {
    m_device->SetVertexShaderConstantF(startRegister, f, count);
  });
}

void CShaderD3D9::SetPSConstants(uint32_t startRegister, const double* values, uint32_t count) {
  SendFloats(values, count, [&](const float* f) {
    m_device->SetPixelShaderConstantF(startRegister, f, count);
  });
}

void CShaderD3D9::SetVSBoolConstants(uint32_t startRegister, const int32_t* values,
                                     uint32_t count) {
  // Passed straight through, without the conversion or the null check that the float uploads get.
  m_device->SetVertexShaderConstantB(startRegister, values, count);
}

void CShaderD3D9::SetPSBoolConstants(uint32_t startRegister, const int32_t* values,
                                     uint32_t count) {
  m_device->SetPixelShaderConstantB(startRegister, values, count);
}

void CShaderD3D9::OnLostDevice() { ReleaseShaders(); }

bool CShaderD3D9::OnResetDevice(gpu::Device* device, bool shaderModel3) {
  return Init(device, shaderModel3);
}
