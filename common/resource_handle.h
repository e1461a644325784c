#pragma once
// Shared handles to service resources. A handle is a shared reference to a small record that
// holds one id; when the last reference goes, the record tells its service to free the id.
// An empty handle reads as id 0, the service's built-in null object.
#include <cstdint>
#include <functional>
#include <memory>

// What a service hands to its records so they can release their id. The service owns the
// only strong reference; records hold weak ones, so a handle that outlives its service (a
// caller releasing late at shutdown) releases nothing instead of calling into freed memory.
using ResourceReleaser = std::function<void(uint32_t id)>;

template <class Tag>
class ResourceData {
 public:
  ResourceData(uint32_t id, std::weak_ptr<ResourceReleaser> releaser)
      : m_id(id), m_releaser(std::move(releaser)) {}
  ResourceData(const ResourceData&) = delete;
  ResourceData& operator=(const ResourceData&) = delete;
  ~ResourceData() {
    if (auto releaser = m_releaser.lock()) (*releaser)(m_id);
  }
  uint32_t GetId() const { return m_id; }

 private:
  uint32_t m_id;
  std::weak_ptr<ResourceReleaser> m_releaser;
};

struct TextureTag;
struct VertexTag;
using TextureData = ResourceData<TextureTag>;
using VertexData = ResourceData<VertexTag>;
using TextureHandle = std::shared_ptr<TextureData>;
using VertexHandle = std::shared_ptr<VertexData>;

template <class Tag>
inline uint32_t IdOf(const std::shared_ptr<ResourceData<Tag>>& handle) {
  return handle ? handle->GetId() : 0;
}
