/*
 * Owns the meshes' GPU buffers by id, and binds and draws them. A create call runs a generator or
 * reader, and Register uploads the arrays, stores the entry and returns a handle tied to the
 * shared releaser, or null on failure. Init must come first, because it supplies the device and
 * builds the quad that Bind falls back to. Bind records the current id in m_boundId, which
 * DrawBound, Release and the reset path all consult. On device loss, OnLostDevice must run before
 * OnResetDevice, which recreates the device buffers from the system copies.
 */
#include "graphics/vertex_service.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/engine.h"
#include "common/log.h"
#include "image/image.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kStride = sizeof(MeshVertex);
// Write-only fits because the device buffers are never read back; CopyBuffer always reads from a
// system copy.
constexpr uint32_t kDeviceUsage = gpu::kUsageWriteOnly | gpu::kUsageDynamic;

// Overwrites the buffer from its start. bytes must not exceed the size the buffer was created
// with, since nothing here checks it.
template <class Buffer>
bool WriteWhole(Buffer* buffer, const void* data, size_t bytes) {
  void* dst = nullptr;
  if (gpu::Failed(buffer->Lock(0, 0, &dst, gpu::kLockDiscard))) return false;
  std::memcpy(dst, data, bytes);
  buffer->Unlock();
  return true;
}

template <class Buffer>
bool CopyBuffer(Buffer* from, Buffer* to, size_t bytes) {
  void* src = nullptr;
  void* dst = nullptr;
  if (gpu::Failed(from->Lock(0, 0, &src, gpu::kLockReadOnly))) return false;
  if (gpu::Failed(to->Lock(0, 0, &dst, gpu::kLockDiscard))) {
    // The source is already locked at this point and would stay locked without this.
    from->Unlock();
    return false;
  }
  std::memcpy(dst, src, bytes);
  to->Unlock();
  from->Unlock();
  return true;
}

// Takes the pointer by reference to null it, so a second release does nothing. The destructor
// relies on this after a device loss, and WriteVertices reads a null device pointer as "no device
// copy".
template <class T>
void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

// The callback captures a raw this, so it may run only while the service exists.
CVertex::CVertex(long refuseWriteAt)
    : m_refuseWriteAt(refuseWriteAt),
      m_releaser(std::make_shared<ResourceReleaser>([this](uint32_t id) { Release(id); })) {}

CVertex::~CVertex() {
  // The service gives up its hold on the releaser before walking m_entries, the map the releaser's
  // callback erases from.
  m_releaser.reset();
  for (auto& [id, entry] : m_entries) FreeBuffers(entry);
}

bool CVertex::Init(gpu::Device* device) {
  m_device = device;
  if (!CreateNullMesh()) {
    Log::Error(L"NULL バーテックスの作成に失敗しました。");
    return false;
  }
  Log::Info(L"NULL バーテックス (id: 0) を作成しました。");
  return true;
}

// Any old quad is removed first, so if creation fails there is no id 0 and Bind has no fallback.
// Register increments m_lastId before use, so its ids start at 1 and leave 0 to this quad.
bool CVertex::CreateNullMesh() {
  auto old = m_entries.find(0);
  if (old != m_entries.end()) {
    FreeBuffers(old->second);
    m_entries.erase(old);
  }
  const double positions[4][3] = {{-3, 0.3, 3}, {-3, 0.3, -3}, {3, 0.3, 3}, {3, 0.3, -3}};
  const double tex[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  Entry entry;
  if (!CreateEntry(mesh::Plane(positions, tex), entry)) return false;
  m_entries[0] = entry;
  return true;
}

// Overwrites the device pointers without releasing them, so they must already be freed. If the
// index buffer fails, the vertex buffer is released too, and the entry has either both or neither.
bool CVertex::CreateDeviceBuffers(Entry& entry) {
  if (gpu::Failed(m_device->CreateVertexBuffer(entry.vertexCount * kStride, kDeviceUsage,
                                               gpu::Pool::Default, &entry.deviceVertices)))
    return false;
  if (gpu::Failed(m_device->CreateIndexBuffer(entry.storedIndexCount * 2, kDeviceUsage,
                                              gpu::Format::Index16, gpu::Pool::Default,
                                              &entry.deviceIndices))) {
    ReleaseObject(entry.deviceVertices);
    return false;
  }
  return true;
}

bool CVertex::CreateEntry(const MeshData& data, Entry& entry) {
  if (!m_device || data.vertices.empty() || data.indices.empty()) return false;
  // Buffer sizes are 32-bit; nothing the generators build comes near, but a caller could.
  if (data.vertices.size() > (0x7FFFFFFFu / kStride)) return false;
  Entry e;
  e.vertexCount = static_cast<uint32_t>(data.vertices.size());
  e.storedIndexCount = static_cast<uint32_t>(data.indices.size());
  e.indexCount = data.LogicalIndexCount();
  e.chunkedQuadCount = data.chunkedQuadCount;
  const uint32_t vbytes = e.vertexCount * kStride, ibytes = e.storedIndexCount * 2;
  // The chain stops at the first failure and leaves the later pointers null, so FreeBuffers can
  // clean up after any step.
  bool ok =
      gpu::Succeeded(m_device->CreateVertexBuffer(vbytes, kDeviceUsage, gpu::Pool::Default,
                                                  &e.deviceVertices)) &&
      gpu::Succeeded(m_device->CreateVertexBuffer(vbytes, gpu::kUsageDynamic,
                                                  gpu::Pool::SystemMem, &e.systemVertices)) &&
      gpu::Succeeded(m_device->CreateIndexBuffer(ibytes, kDeviceUsage, gpu::Format::Index16,
                                                 gpu::Pool::Default, &e.deviceIndices)) &&
      gpu::Succeeded(m_device->CreateIndexBuffer(ibytes, gpu::kUsageDynamic,
                                                 gpu::Format::Index16, gpu::Pool::SystemMem,
                                                 &e.systemIndices));
  ok = ok && WriteWhole(e.deviceVertices, data.vertices.data(), vbytes) &&
       WriteWhole(e.systemVertices, data.vertices.data(), vbytes) &&
       WriteWhole(e.deviceIndices, data.indices.data(), ibytes) &&
       WriteWhole(e.systemIndices, data.indices.data(), ibytes);
  if (!ok) {
    FreeBuffers(e);
    return false;
  }
  // Entry holds raw pointers and has no destructor, so copying it hands the buffers over; only the
  // copy stored in m_entries may free them.
  entry = e;
  return true;
}

void CVertex::FreeDeviceBuffers(Entry& entry) {
  ReleaseObject(entry.deviceVertices);
  ReleaseObject(entry.deviceIndices);
}

void CVertex::FreeBuffers(Entry& entry) {
  ReleaseObject(entry.systemVertices);
  ReleaseObject(entry.deviceVertices);
  ReleaseObject(entry.systemIndices);
  ReleaseObject(entry.deviceIndices);
}

bool CVertex::CopyToDevice(Entry& entry, bool indicesToo) {
  if (!entry.systemVertices || !entry.deviceVertices) return false;
  if (!CopyBuffer(entry.systemVertices, entry.deviceVertices, size_t(entry.vertexCount) * kStride))
    return false;
  // Indices are copied only after a reset, when the device index buffer is new; WriteVertices
  // never changes them.
  if (indicesToo && !CopyBuffer(entry.systemIndices, entry.deviceIndices,
                                size_t(entry.storedIndexCount) * 2))
    return false;
  return true;
}

// An id is used up only after the buffers exist, so a failed creation leaves no gap. kind is the
// log text up to the id.
VertexHandle CVertex::Register(const MeshData& data, const wchar_t* kind) {
  Entry entry;
  if (!CreateEntry(data, entry)) return nullptr;
  uint32_t id = ++m_lastId;
  m_entries[id] = entry;
  Log::Info(kind + std::to_wstring(id) + L") を作成しました。");
  return std::make_shared<VertexData>(id, m_releaser);
}

VertexHandle CVertex::CreatePlane(const Vec3 positions[4], const double texCoords[4][2]) {
  double p[4][3];
  for (int i = 0; i < 4; ++i) {
    p[i][0] = positions[i].x;
    p[i][1] = positions[i].y;
    p[i][2] = positions[i].z;
  }
  return Register(mesh::Plane(p, texCoords), L"バーテックス(Plain) (id: ");
}

VertexHandle CVertex::CreateBox(const Vec3& size) {
  const double s[3] = {size.x, size.y, size.z};
  return Register(mesh::Box(s), L"バーテックス(Box) (id: ");
}

VertexHandle CVertex::CreateSphere(double radius) {
  return Register(mesh::Sphere(radius), L"バーテックス(Sphere) (id: ");
}

VertexHandle CVertex::CreateFromCSV(const std::wstring& path) {
  std::ifstream in(platform::ToUtf8(path));
  if (!in) return nullptr;
  MeshData data;
  if (!mesh::ReadCsv(in, data)) return nullptr;
  return Register(data, L"バーテックス(csv) (id: ");
}

VertexHandle CVertex::CreateHeightmap(const std::wstring& imagePath, const Vec3& spacing,
                                      double texScaleU, double texScaleV) {
  Image image(imagePath);
  const double s[3] = {spacing.x, spacing.y, spacing.z};
  const double t[2] = {texScaleU, texScaleV};
  MeshData data;
  if (!mesh::Heightmap(image, s, t, data)) return nullptr;
  return Register(data, L"バーテックス(heightmap) (id: ");
}

VertexHandle CVertex::CreateHeightmapBase(double cellX, double cellZ, int divisions) {
  const double c[2] = {cellX, cellZ};
  MeshData data;
  if (!mesh::HeightmapBase(c, divisions, data)) return nullptr;
  return Register(data, L"バーテックス(heightmap base) (id: ");
}

VertexHandle CVertex::CreateSpriteArrayBase(int count) {
  MeshData data;
  if (!mesh::SpriteArrayBase(count, data)) return nullptr;
  return Register(data, L"バーテックス(sprite array base) (id: ");
}

bool CVertex::WriteVertices(uint32_t id, const MeshVertex* vertices, size_t count) {
  auto it = m_entries.find(id);
  if (it == m_entries.end() || !vertices) return false;
  // Calls with an unknown id or null pointer are not counted. m_writes is at least 1 here, so the
  // default 0 refuses nothing.
  if (++m_writes == m_refuseWriteAt) return false;
  Entry& e = it->second;
  // Only whole-mesh writes are accepted, which keeps the copy within the buffer: an array of 1000
  // quads needs exactly 4000 vertices.
  if (count != e.vertexCount || !e.systemVertices) return false;
  if (!WriteWhole(e.systemVertices, vertices, count * kStride)) return false;
  // Between a device loss and the reset only the system copy exists; the reset uploads it.
  if (!e.deviceVertices) return true;
  // If this upload fails, the result is false although the system copy already holds the new
  // vertices.
  return CopyToDevice(e, false);
}

void CVertex::Release(uint32_t id) {
  if (id == 0) return;  // the built-in quad lives as long as the service
  auto it = m_entries.find(id);
  if (it == m_entries.end()) return;
  FreeBuffers(it->second);
  m_entries.erase(it);
  // Otherwise a later Bind of the released id would take the early return instead of falling back
  // to the quad.
  if (m_boundId == id) m_boundId = -1;
  Log::Info(L"バーテックス (id: " + std::to_wstring(id) + L") を破棄しました。");
}

const CVertex::Entry* CVertex::Find(uint32_t id) const {
  auto it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : &it->second;
}

void CVertex::SetBuffers(const Entry& entry) {
  m_device->SetStreamSource(0, entry.deviceVertices, 0, kStride);
  m_device->SetIndices(entry.deviceIndices);
}

void CVertex::Bind(uint32_t id) {
  // The comparison is made in 64 bits so that the "nothing bound" value -1 equals no id; in 32
  // bits it would match 4294967295.
  if (static_cast<int64_t>(id) == m_boundId) return;
  const Entry* e = Find(id);
  if (!e) {
    // An unknown id binds the built-in quad instead. If that is bound already, or is gone during a
    // device loss, the current binding stays.
    id = 0;
    e = Find(0);
    if (!e || m_boundId == 0) return;
  }
  SetBuffers(*e);
  m_boundId = id;
}

uint32_t CVertex::GetVertexCount(uint32_t id) const {
  const Entry* e = Find(id);
  return e ? e->vertexCount : 0;
}

// Reports the logical count: 240000 for 40000 sprite quads, though the buffer holds 98304.
uint32_t CVertex::GetIndexCount(uint32_t id) const {
  const Entry* e = Find(id);
  return e ? e->indexCount : 0;
}

bool CVertex::DrawBound() {
  if (m_boundId < 0) return false;
  const Entry* e = Find(static_cast<uint32_t>(m_boundId));
  if (!e) return false;
  if (e->chunkedQuadCount == 0)
    return gpu::Succeeded(m_device->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0,
                                                         e->vertexCount, 0, e->indexCount / 3));
  // Every chunk reuses the stored 16384-quad index pattern from its own base vertex.
  bool ok = true;
  // 40000 quads draw as 16384, 16384 and 7232, from base vertices 0, 65536 and 131072. A failed
  // chunk does not stop the later ones, but makes the result false.
  for (uint32_t first = 0; first < e->chunkedQuadCount; first += kQuadsPerChunk) {
    uint32_t quads = std::min(kQuadsPerChunk, e->chunkedQuadCount - first);
    ok &= gpu::Succeeded(m_device->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList,
                                                        static_cast<int32_t>(first * 4), 0,
                                                        quads * 4, 0, quads * 2));
  }
  return ok;
}

// System copies and m_boundId survive for the reset. The quad is dropped whole because Init
// rebuilds it from constants.
void CVertex::OnLostDevice() {
  for (auto& [id, entry] : m_entries)
    if (id != 0) FreeDeviceBuffers(entry);
  auto null = m_entries.find(0);
  if (null != m_entries.end()) {
    FreeBuffers(null->second);
    m_entries.erase(null);
  }
}

bool CVertex::OnResetDevice(gpu::Device* device) {
  if (!Init(device)) return false;
  for (auto& [id, entry] : m_entries) {
    // Init has just created the quad with both copies; creating its device buffers again would
    // leak the first pair.
    if (id == 0) continue;
    // The first failure ends the reset, leaving the meshes not yet reached with only their system
    // copies.
    if (!CreateDeviceBuffers(entry) || !CopyToDevice(entry, true)) return false;
  }
  // The reset cleared the device's bindings; the bound mesh (the new built-in quad too) is
  // set again so the next Bind of the same id, which issues nothing, still draws it.
  if (m_boundId >= 0) {
    if (const Entry* e = Find(static_cast<uint32_t>(m_boundId))) SetBuffers(*e);
  }
  return true;
}

namespace Vertex {

VertexHandle Plane(const Vec3 positions[4]) {
  const double tex[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  return GetEngine().m_vertex->CreatePlane(positions, tex);
}

VertexHandle Box(const Vec3& size) { return GetEngine().m_vertex->CreateBox(size); }

VertexHandle Sphere(double radius) { return GetEngine().m_vertex->CreateSphere(radius); }

VertexHandle FromCSV(const std::wstring& path) {
  return GetEngine().m_vertex->CreateFromCSV(path);
}

VertexHandle Heightmap(const std::wstring& imagePath, const Vec3& spacing, double texScaleU,
                       double texScaleV) {
  return GetEngine().m_vertex->CreateHeightmap(imagePath, spacing, texScaleU, texScaleV);
}

VertexHandle HeightmapBase(double cellX, double cellZ) {
  // 128 divisions make 129 x 129 = 16641 vertices, well within 16-bit indices.
  return GetEngine().m_vertex->CreateHeightmapBase(cellX, cellZ, 128);
}

VertexHandle SpriteArrayBase(int count) {
  return GetEngine().m_vertex->CreateSpriteArrayBase(count);
}

}  // namespace Vertex
