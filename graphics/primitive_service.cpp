/*
 * Collects mesh instances during a frame and turns them into one device draw per instance, with
 * one texture bind per group. Add files each instance under its texture, Draw walks the groups,
 * builds each world matrix and uploads the registers, then EmptyGroups readies the slots for
 * reuse. Matrices follow the row-vector convention, with the translation in row 3, so a product
 * reads left to right. Init has to succeed before Draw, because it supplies both the device and
 * the vertex declaration.
 */
#include "graphics/primitive_service.h"

#include <cmath>

#include "common/engine.h"
#include "graphics/graphics.h"
#include "graphics/shader.h"
#include "graphics/texture.h"
#include "graphics/vertex.h"

namespace {

// Returns a x b; with row vectors this applies a first and b second.
Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// count registers, register i = column (first + i) of m.
void Columns(const Mat4& m, int first, int count, double* out) {
  for (int i = 0; i < count; ++i)
    for (int row = 0; row < 4; ++row) out[4 * i + row] = m.m[row][first + i];
}

}  // namespace

CPrimitive::~CPrimitive() {
  Clear();
  if (m_declaration) m_declaration->Release();
}

// Serves first start and reset alike, so a declaration still held is released before another is
// made. The offsets fix the mesh vertex layout: 12 bytes of position, 12 of normal, then 8 of
// texture coordinate.
bool CPrimitive::Init(gpu::Device* device) {
  m_device = device;
  if (m_declaration) {
    m_declaration->Release();
    m_declaration = nullptr;
  }
  const gpu::VertexElement elements[3] = {
      {0, 0, gpu::DeclType::Float3, gpu::DeclUsage::Position, 0},
      {0, 12, gpu::DeclType::Float3, gpu::DeclUsage::Normal, 0},
      {0, 24, gpu::DeclType::Float2, gpu::DeclUsage::TexCoord, 0},
  };
  return gpu::Succeeded(m_device->CreateVertexDeclaration(elements, 3, &m_declaration));
}

bool CPrimitive::Add(const TextureHandle& texture, const VertexHandle& mesh,
                     const Vec3& position, const Vec3& rotation) {
  const uint32_t id = IdOf(texture);
  size_t index = m_active;
  // Tries the last group hit before scanning. The bound check keeps an empty m_groups from being
  // indexed. Queuing textures A, B, A yields group A with two instances, then group B with one.
  if (m_lastGroup < m_active && m_groups[m_lastGroup].textureId == id) {
    index = m_lastGroup;
  } else {
    for (size_t g = 0; g < m_active; ++g)
      if (m_groups[g].textureId == id) {
        index = g;
        break;
      }
  }
  if (index == m_active) {
    // Slots past m_active are leftovers of earlier batches and are reused; the vector grows only
    // when none is left.
    if (m_active == m_groups.size()) m_groups.emplace_back();
    m_groups[index].texture = texture;
    m_groups[index].textureId = id;
    ++m_active;
  }
  m_lastGroup = index;
  m_groups[index].instances.push_back(Instance{mesh, position, rotation});
  return true;
}

bool CPrimitive::Retain(std::shared_ptr<const void> handle) {
  m_retained.push_back(std::move(handle));
  return true;
}

void CPrimitive::EmptyGroups() {
  // The stale textureId may stay, since lookups stop at m_active.
  for (size_t g = 0; g < m_active; ++g) {
    m_groups[g].texture.reset();
    m_groups[g].instances.clear();
  }
  m_active = 0;
  m_lastGroup = 0;
}

void CPrimitive::Clear() {
  EmptyGroups();
  m_retained.clear();
}

void CPrimitive::OnLostDevice() {
  Clear();
  if (m_declaration) m_declaration->Release();
  m_declaration = nullptr;
}

Mat4 CPrimitive::WorldMatrix(const Vec3& position, const Vec3& rotation, const Mat4* billboard,
                             const TransformOption& option) {
  Mat4 r;  // identity
  if (billboard) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = billboard->m[i][j];
  } else {
    const double cx = std::cos(rotation.x), sx = std::sin(rotation.x);
    const double cy = std::cos(rotation.y), sy = std::sin(rotation.y);
    const double cz = std::cos(rotation.z), sz = std::sin(rotation.z);
    // Turns about y first, then x, then z. With only z = pi/2, row 0 becomes (0, 1, 0), so the
    // mesh's x axis points along +y.
    const double rows[3][3] = {
        {cz * cy + sz * sx * sy, sz * cy - cz * sx * sy, cx * sy},
        {-sz * cx, cz * cx, sx},
        {cy * sx * sz - cz * sy, -sz * sy - cy * sx * cz, cy * cx},
    };
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = rows[i][j];
    if (option.enabled) r = Multiply(r, option.matrix);
  }
  // Written after the optional matrix, so position replaces that matrix's translation. The
  // billboard path ignores both rotation and option.
  r.m[3][0] = position.x;
  r.m[3][1] = position.y;
  r.m[3][2] = position.z;
  r.m[3][3] = 1;
  return r;
}

bool CPrimitive::Draw(bool useBasicShaders, bool billboard, const TransformOption& option) {
  if (m_active == 0) return true;
  Engine& engine = GetEngine();
  IVertex& meshes = *engine.m_vertex;
  IShader& shaders = *engine.m_shader;
  meshes.Unbind();
  m_device->SetVertexDeclaration(m_declaration);
  if (useBasicShaders) {
    shaders.SetVertexShader(1);
    shaders.SetPixelShader(4);
  }
  const Camera* camera = engine.m_graphics->GetCamera();
  // Constant for the whole batch, so it is uploaded once: a far plane of 200 gives 0.005.
  const double c7[4] = {1.0 / camera->farPlane, 0, 0, 0};
  shaders.SetVSConstants(7, c7, 1);
  const Mat4 viewProjection = *engine.m_graphics->GetViewProjectionMatrix();
  const Mat4* billboardMatrix = billboard ? engine.m_graphics->GetBillboardMatrix() : nullptr;

  for (size_t g = 0; g < m_active; ++g) {
    const Group& group = m_groups[g];
    engine.m_texture->Bind(group.textureId, 0);
    for (const Instance& instance : group.instances) {
      meshes.Bind(IdOf(instance.mesh));
      const Mat4 world = WorldMatrix(instance.position, instance.rotation, billboardMatrix, option);
      double c4[12], c0[16];
      // Registers hold columns, so a shader gets each output component with one dot product.
      Columns(world, 0, 3, c4);
      Columns(Multiply(world, viewProjection), 0, 4, c0);
      shaders.SetVSConstants(4, c4, 3);
      shaders.SetVSConstants(0, c0, 4);
      meshes.DrawBound();
    }
  }
  m_device->SetRenderState(gpu::RenderState::AlphaRef, 0);
  // Handles passed to Retain survive this and go only in Clear.
  EmptyGroups();
  return true;
}

namespace Primitive {

void Draw(bool billboard) { GetEngine().m_primitive->Draw(false, billboard, TransformOption{}); }

// Billboard is off here because that path would ignore the matrix.
void DrawWithMatrix(const Mat4& matrix) {
  TransformOption option;
  option.enabled = true;
  option.matrix = matrix;
  GetEngine().m_primitive->Draw(false, false, option);
}

}  // namespace Primitive
