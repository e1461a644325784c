/*
 * Gathers screen-space triangles per texture and draws them through two dynamic buffers used as
 * rings. The Sprite functions compute quad corners and hand them to AddTriangles, which appends to
 * the texture's newest batch; Flush and FlushRaw share Draw, which uploads and draws the batches
 * in order and then recycles their storage. Because triangles join an existing batch, the drawing
 * order is by texture and not by call: quads with textures A, B, A are drawn as A, A, B. Init has
 * to run first, since it makes the buffers and the white texture used for untextured shapes.
 */
#include "graphics/sprite_service.h"

#include <cmath>
#include <cstring>

#include "common/engine.h"
#include "graphics/shader.h"
#include "graphics/texture.h"

namespace {

// For corners ordered top-left, bottom-left, top-right, bottom-right. The two triangles share the
// edge 1-2 and wind the same way, so culling treats them alike.
const uint16_t kQuadIndices[6] = {0, 2, 1, 3, 1, 2};

// z and rhw keep their defaults of 0 and 1, which pre-transformed vertices need to land at plain
// pixel coordinates.
SpriteVertex MakeVertex(double x, double y, uint32_t color, uint32_t color2, double u,
                        double v) {
  SpriteVertex s;
  s.x = static_cast<float>(x);
  s.y = static_cast<float>(y);
  s.color = color;
  s.color2 = color2;
  s.u = static_cast<float>(u);
  s.v = static_cast<float>(v);
  return s;
}

template <class T>
void ReleaseObject(T*& object) {
  // Takes the pointer by reference and nulls it, so releasing again does nothing.
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

CSpriteD3D9::~CSpriteD3D9() { ReleaseResources(); }

bool CSpriteD3D9::Init(gpu::Device* device) {
  m_device = device;
  // Objects left by an earlier start that failed half-way are replaced, never leaked.
  ReleaseObject(m_indexBuffer);
  ReleaseObject(m_vertexBuffer);
  ReleaseObject(m_declaration);
  // Must match SpriteVertex byte for byte. PositionT marks the positions as already transformed,
  // so the device skips vertex processing.
  const gpu::VertexElement elements[4] = {
      {0, 0, gpu::DeclType::Float4, gpu::DeclUsage::PositionT, 0},
      {0, 16, gpu::DeclType::Color, gpu::DeclUsage::Color, 0},
      {0, 20, gpu::DeclType::Color, gpu::DeclUsage::Color, 1},
      {0, 24, gpu::DeclType::Float2, gpu::DeclUsage::TexCoord, 0},
  };
  // The no-overwrite and discard locks in Upload are valid only on dynamic buffers. Objects in the
  // default pool must be released before the device can be reset.
  const uint32_t usage = gpu::kUsageWriteOnly | gpu::kUsageDynamic;
  // Stops at the first failure; objects already made are kept for the next Init or
  // ReleaseResources to free.
  if (gpu::Failed(m_device->CreateVertexDeclaration(elements, 4, &m_declaration)) ||
      gpu::Failed(m_device->CreateVertexBuffer(kVertexBufferBytes, usage, gpu::Pool::Default,
                                               &m_vertexBuffer)) ||
      gpu::Failed(m_device->CreateIndexBuffer(kIndexBufferBytes, usage, gpu::Format::Index16,
                                              gpu::Pool::Default, &m_indexBuffer)))
    return false;
  // The white texture is made once and reused by later Init calls while its id stays non-zero.
  if (IdOf(m_white) == 0) m_white = Texture::CreateSolid(0xFFFFFFFFu);
  return IdOf(m_white) != 0;
}

bool CSpriteD3D9::ReleaseResources() {
  m_batches.clear();
  ReleaseObject(m_indexBuffer);
  ReleaseObject(m_vertexBuffer);
  ReleaseObject(m_declaration);
  // The next buffers start out empty, so writing starts again from their beginning.
  m_vertexOffset = m_indexOffset = 0;
  return true;
}

void CSpriteD3D9::AddTriangles(const TextureHandle& texture, const SpriteVertex* vertices,
                               size_t vertexCount, uint16_t* indices, size_t indexCount) {
  // One call larger than the dynamic buffers could never be drawn; it is dropped whole.
  if (vertexCount > kMaxBatchVertices || indexCount > kMaxBatchIndices) return;
  const uint32_t id = IdOf(texture);
  // The texture's newest batch takes its triangles. A frame has a handful of batches: a look
  // back along them costs less than a map and allocates nothing.
  Batch* batch = nullptr;
  // Searches from the back because a texture can own several batches, and the earlier ones are
  // those that had no room.
  for (size_t i = m_batches.size(); i-- > 0;)
    if (m_batches[i].textureId == id) {
      batch = &m_batches[i];
      break;
    }
  // A batch is drawn from one range of the dynamic buffers with 16-bit indices, so when it
  // is full the texture's further triangles start a new batch (drawn after the batches
  // that are already queued).
  if (!batch || batch->vertices.size() + vertexCount > kMaxBatchVertices ||
      batch->indices.size() + indexCount > kMaxBatchIndices) {
    // A spare batch brings the vertex and index capacity it grew in earlier frames, which saves
    // allocations.
    if (!m_spare.empty()) {
      m_batches.push_back(std::move(m_spare.back()));
      m_spare.pop_back();
    } else {
      m_batches.emplace_back();
    }
    batch = &m_batches.back();
    batch->texture = texture;
    batch->textureId = id;
  }
  // Indices count from the start of the batch. If it already holds 8 vertices, a quad's 0, 2, 1,
  // 3, 1, 2 becomes 8, 10, 9, 11, 9, 10.
  const uint16_t base = static_cast<uint16_t>(batch->vertices.size());
  batch->vertices.insert(batch->vertices.end(), vertices, vertices + vertexCount);
  const size_t first = batch->indices.size();
  batch->indices.resize(first + indexCount);
  uint16_t* out = batch->indices.data() + first;
  for (size_t i = 0; i < indexCount; ++i) {
    // The caller's array is changed as well, so passing the same array a second time would add the
    // base twice.
    indices[i] = static_cast<uint16_t>(indices[i] + base);
    out[i] = indices[i];
  }
}

void CSpriteD3D9::AddTrianglesUntextured(const SpriteVertex* vertices, size_t vertexCount,
                                         uint16_t* indices, size_t indexCount) {
  AddTriangles(m_white, vertices, vertexCount, indices, indexCount);
}

void CSpriteD3D9::AddLineStrip(const double* points, size_t count, double thickness,
                               const uint32_t* colors, int colorMode) {
  if (!points || !colors || count < 2) return;
  std::vector<SpriteVertex> vertices;
  vertices.reserve((count - 1) * 4);
  const double h = thickness / 2;
  for (size_t i = 0; i + 1 < count; ++i) {
    const double x0 = points[2 * i], y0 = points[2 * i + 1] - 0.5;
    const double x1 = points[2 * i + 2], y1 = points[2 * i + 3] - 0.5;
    const double dx = x1 - x0, dy = y1 - y0;
    // Skips segments with almost no length, which also keeps the division by l below away from
    // zero.
    if (std::fabs(dx) < 0.01 && std::fabs(dy) < 0.01) continue;
    const double l = std::sqrt(dx * dx + dy * dy);
    // The offset is perpendicular to the segment and half the thickness long. A segment with dx =
    // 10, dy = 0 and thickness 2 gives (0, -1), so its edges lie one pixel above and one below.
    const double ox = dy / l * h, oy = -dx / l * h;
    // In mode 1 only colors[0] is read, otherwise the array needs one entry per point and each
    // segment blends between its two ends.
    const uint32_t c0 = colors[colorMode == 1 ? 0 : i];
    const uint32_t c1 = colors[colorMode == 1 ? 0 : i + 1];
    vertices.push_back(MakeVertex(x0 + ox, y0 + oy, c0, 0, 0, 0));
    vertices.push_back(MakeVertex(x0 - ox, y0 - oy, c0, 0, 0, 1));
    vertices.push_back(MakeVertex(x1 + ox, y1 + oy, c1, 0, 1, 0));
    vertices.push_back(MakeVertex(x1 - ox, y1 - oy, c1, 0, 1, 1));
  }
  if (vertices.empty()) return;
  std::vector<uint16_t> indices;
  indices.reserve(vertices.size() / 4 * 6);
  for (size_t q = 0; q < vertices.size() / 4; ++q)
    for (uint16_t k : kQuadIndices) indices.push_back(static_cast<uint16_t>(4 * q + k));
  // The whole strip is one call, so a strip beyond the batch limits vanishes entirely instead of
  // being cut short.
  AddTriangles(m_white, vertices.data(), vertices.size(), indices.data(), indices.size());
}

bool CSpriteD3D9::Flush() { return Draw(false); }

bool CSpriteD3D9::FlushRaw() { return Draw(true); }

// Copies one batch into the buffers and reports the byte offsets where it landed. The members are
// not advanced here; Draw does that once the batch is drawn.
bool CSpriteD3D9::Upload(const Batch& batch, uint32_t& vertexOffset, uint32_t& indexOffset) {
  const uint32_t vbytes = static_cast<uint32_t>(batch.vertices.size() * sizeof(SpriteVertex));
  const uint32_t ibytes = static_cast<uint32_t>(batch.indices.size() * 2);
  // Wrapping to the start cannot help a batch larger than a whole buffer.
  if (ibytes > kIndexBufferBytes || vbytes > kVertexBufferBytes) return false;

  // No-overwrite promises the driver that ranges of earlier draws stay untouched, so the lock need
  // not wait for the GPU.
  uint32_t flags = gpu::kLockNoOverwrite;
  // With 64 bytes left, a quad of 4 x 32 = 128 bytes does not fit and goes to offset 0. Discard
  // then supplies fresh memory, so draws still pending keep their old data.
  if (m_vertexOffset + vbytes > kVertexBufferBytes) {
    m_vertexOffset = 0;
    flags = gpu::kLockDiscard;
  }
  void* data = nullptr;
  if (gpu::Failed(m_vertexBuffer->Lock(m_vertexOffset, vbytes, &data, flags))) return false;
  std::memcpy(data, batch.vertices.data(), vbytes);
  m_vertexBuffer->Unlock();

  flags = gpu::kLockNoOverwrite;
  // The index buffer wraps on its own, independently of the vertex buffer.
  if (m_indexOffset + ibytes > kIndexBufferBytes) {
    m_indexOffset = 0;
    flags = gpu::kLockDiscard;
  }
  if (gpu::Failed(m_indexBuffer->Lock(m_indexOffset, ibytes, &data, flags))) return false;
  std::memcpy(data, batch.indices.data(), ibytes);
  m_indexBuffer->Unlock();

  vertexOffset = m_vertexOffset;
  indexOffset = m_indexOffset;
  return true;
}

bool CSpriteD3D9::Draw(bool raw) {
  if (m_batches.empty()) return true;
  if (!m_device || !m_vertexBuffer || !m_indexBuffer) {
    // Without buffers (a reset that failed) nothing can be drawn; this frame's batches are
    // dropped, or every later frame would add to them.
    RecycleBatches();
    return false;
  }
  Engine& engine = GetEngine();
  m_device->SetVertexDeclaration(m_declaration);
  m_device->SetIndices(m_indexBuffer);
  m_device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(SpriteVertex));
  // Number 0 selects no vertex shader, as the vertices are already in screen space.
  engine.m_shader->SetVertexShader(0);
  if (!raw) engine.m_shader->SetPixelShader(1);
  // Records which of the two pixel shaders is set, so a switch happens only where the kind of
  // texture changes. It starts false to match shader 1 chosen above.
  bool textMode = false;

  for (const Batch& batch : m_batches) {
    // A call with no vertices can still create a batch, and a lock of zero bytes would mean the
    // whole buffer.
    if (batch.vertices.empty()) continue;
    if (!raw) {
      ITexture& textures = *engine.m_texture;
      textures.Bind(batch.textureId, 0);
      const bool atlas = textures.GetFormat(batch.textureId) == gpu::Format::A8;
      if (atlas && !textMode) {
        textMode = true;
        engine.m_shader->SetPixelShader(2);
      } else if (!atlas && textMode) {
        textMode = false;
        engine.m_shader->SetPixelShader(1);
        const double c0[4] = {double(textures.GetHeight(batch.textureId)),
                              double(textures.GetWidth(batch.textureId)), 0, 0};
        engine.m_shader->SetPSConstants(0, c0, 1);
      }
    }
    uint32_t vertexOffset = 0, indexOffset = 0;
    if (!Upload(batch, vertexOffset, indexOffset)) return false;
    // The base vertex shifts the batch's own indices to where it was uploaded: byte offset 256 is
    // vertex 8, and index byte offset 24 is index 12. The divisions are exact because offsets grow
    // by whole vertices and indices.
    m_device->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList,
                                   static_cast<int32_t>(vertexOffset / sizeof(SpriteVertex)), 0,
                                   static_cast<uint32_t>(batch.vertices.size()), indexOffset / 2,
                                   static_cast<uint32_t>(batch.indices.size() / 3));
    // Moves past this batch so the next upload appends behind it.
    m_vertexOffset += static_cast<uint32_t>(batch.vertices.size() * sizeof(SpriteVertex));
    m_indexOffset += static_cast<uint32_t>(batch.indices.size() * 2);
  }

  RecycleBatches();
  return true;
}

void CSpriteD3D9::RecycleBatches() {
  for (Batch& batch : m_batches) {
    // Drops the texture reference so a spare batch does not keep a texture alive; clear() keeps
    // the vectors' capacity.
    batch.texture.reset();
    batch.vertices.clear();
    batch.indices.clear();
    m_spare.push_back(std::move(batch));
  }
  m_batches.clear();
}

namespace Sprite {
namespace {

void AddQuad(const TextureHandle& texture, const SpriteVertex quad[4]) {
  uint16_t indices[6];
  // Works on a copy because AddTriangles rewrites the indices it is given.
  std::memcpy(indices, kQuadIndices, sizeof(indices));
  GetEngine().m_sprite->AddTriangles(texture, quad, 4, indices, 6);
}

void AddUntexturedQuad(const SpriteVertex quad[4]) {
  uint16_t indices[6];
  std::memcpy(indices, kQuadIndices, sizeof(indices));
  GetEngine().m_sprite->AddTrianglesUntextured(quad, 4, indices, 6);
}

}  // namespace

void DrawRegion(uint32_t color, const Rect2d& src, const TextureHandle& texture,
                const Point2d& position, uint32_t addColor) {
  ITexture& textures = *GetEngine().m_texture;
  const double tw = textures.GetWidth(IdOf(texture)), th = textures.GetHeight(IdOf(texture));
  if (tw <= 0 || th <= 0) return;  // a texture that was lost has no texels to show
  const double x = position.x - 0.5, y = position.y - 0.5;
  // The size on screen is positive while the texture coordinates keep the sign. A source x of 32
  // and width of -32 in a 64-texel texture give u from 0.5 to 0 across a quad 32 pixels wide.
  const double w = std::fabs(src.w), h = std::fabs(src.h);
  const double u0 = src.x / tw, v0 = src.y / th;
  const double u1 = (src.x + src.w) / tw, v1 = (src.y + src.h) / th;
  const uint32_t add = addColor & 0x00FFFFFFu;
  const SpriteVertex quad[4] = {
      MakeVertex(x, y, color, add, u0, v0), MakeVertex(x, y + h, color, add, u0, v1),
      MakeVertex(x + w, y, color, add, u1, v0), MakeVertex(x + w, y + h, color, add, u1, v1)};
  AddQuad(texture, quad);
}

void DrawRect(const Rect2d& rect, const uint32_t colors[4]) {
  // Pixel centres sit at whole coordinates, so x 10 and width 20 span 9.5 to 29.5 and cover
  // exactly pixels 10 to 29.
  const double x0 = rect.x - 0.5, y0 = rect.y - 0.5;
  const double x1 = rect.x + rect.w - 0.5, y1 = rect.y + rect.h - 0.5;
  const SpriteVertex quad[4] = {
      MakeVertex(x0, y0, colors[0], 0, 0, 0), MakeVertex(x0, y1, colors[1], 0, 0, 1),
      MakeVertex(x1, y0, colors[2], 0, 1, 0), MakeVertex(x1, y1, colors[3], 0, 1, 1)};
  AddUntexturedQuad(quad);
}

void DrawRect(const Rect2d& rect, uint32_t color) {
  const uint32_t colors[4] = {color, color, color, color};
  DrawRect(rect, colors);
}

void DrawScaled(const Point2d& position, double scale, uint32_t color,
                const TextureHandle& texture) {
  ITexture& textures = *GetEngine().m_texture;
  const double tw = textures.GetWidth(IdOf(texture)), th = textures.GetHeight(IdOf(texture));
  // A 64-texel width at scale 0.5 centred on x = 100 starts at 100 - 0.5 - 16 = 83.5 and ends at
  // 115.5.
  const double x = position.x - 0.5 - tw * scale / 2, y = position.y - 0.5 - th * scale / 2;
  const double w = std::fabs(tw) * scale, h = std::fabs(th) * scale;
  const SpriteVertex quad[4] = {
      MakeVertex(x, y, color, 0, 0, 0), MakeVertex(x, y + h, color, 0, 0, 1),
      MakeVertex(x + w, y, color, 0, 1, 0), MakeVertex(x + w, y + h, color, 0, 1, 1)};
  AddQuad(texture, quad);
}

void DrawRotated(const Point2d& position, uint32_t color, double angle, const Point2d& scale,
                 const TextureHandle& texture) {
  ITexture& textures = *GetEngine().m_texture;
  // Half extents after scaling; the scale works along the image's own axes because the turn comes
  // later.
  const double hx = textures.GetWidth(IdOf(texture)) * scale.x / 2;
  const double hy = textures.GetHeight(IdOf(texture)) * scale.y / 2;
  const double c = std::cos(angle), s = std::sin(angle);
  const double offsets[4][2] = {{-hx, -hy}, {-hx, hy}, {hx, -hy}, {hx, hy}};
  const double tex[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  SpriteVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    const double dx = offsets[i][0], dy = offsets[i][1];
    // With y pointing down, a positive angle turns clockwise on screen: at pi/2 the corner (-10,
    // -5) goes to (5, -10). The half-pixel shift comes after the turn so that it stays aligned
    // with the screen.
    quad[i] = MakeVertex(position.x + c * dx - s * dy - 0.5, position.y + s * dx + c * dy - 0.5,
                         color, 0, tex[i][0], tex[i][1]);
  }
  AddQuad(texture, quad);
}

}  // namespace Sprite
