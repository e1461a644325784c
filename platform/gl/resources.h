#pragma once
// The device's resources on GL: surfaces, textures, vertex and index buffers, vertex
// declarations and shaders. Each holds the shared core, so that one outliving its device finds
// the context gone and frees nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/gl/context.h"
#include "platform/gl/formats.h"
#include "platform/gpu_device.h"
#include "platform/gpu_state.h"

namespace gpu::gl {

// Resources

class GlSurface : public Surface {
 public:
  explicit GlSurface(const SurfaceDesc& desc) : m_desc(desc) {}
  Result GetDesc(SurfaceDesc* desc) override {
    if (!desc) return kErrInvalidCall;
    *desc = m_desc;
    return kOk;
  }
  uint32_t References() {
    AddRef();
    return Release();
  }

 private:
  SurfaceDesc m_desc;
};

class GlTexture : public Texture {
 public:
  GlTexture(CorePtr core, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
            Format format, Pool pool)
      : m_core(std::move(core)), m_usage(usage), m_format(format), m_pool(pool) {
    ToGlFormat(format, &m_gl);
    const bool autoGen = (usage & kUsageAutoGenMipmap) != 0;
    const uint32_t full = FullMipCount(width, height);
    m_glLevels = autoGen || levels == 0 ? full : levels;
    const uint32_t exposed = autoGen ? 1 : m_glLevels;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < m_glLevels; ++i) {
      if (i < exposed) {
        Level l;
        l.width = w;
        l.height = h;
        l.pitch = PitchFor(w, format);
        if (pool == Pool::SystemMem) l.bytes.assign(static_cast<size_t>(l.pitch) * h, 0);
        m_levels.push_back(std::move(l));
      }
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    if (pool == Pool::Default) {
      glGenTextures(1, &m_name);
      glBindTexture(GL_TEXTURE_2D, m_name);
      w = width;
      h = height;
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      // Every texel starts at 0, as the device's memory would be cleared: cleared in place
      // where the context can, else from a block of zeros.
      const bool clearInPlace = m_core->canClearTextures;
      std::vector<uint8_t> zero;
      if (!clearInPlace) zero.assign(static_cast<size_t>(width) * height * BytesPerTexel(format), 0);
      for (uint32_t i = 0; i < m_glLevels; ++i) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(m_gl.internal),
                     static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, m_gl.format, m_gl.type,
                     clearInPlace ? nullptr : zero.data());
        if (clearInPlace) glClearTexImage(m_name, static_cast<GLint>(i), m_gl.format, m_gl.type, nullptr);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(m_glLevels - 1));
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, m_gl.swizzle);
      ++m_core->liveDefault;
      m_core->Clobbered();
    }
  }
  ~GlTexture() override {
    if (m_pool == Pool::Default && m_core->alive) {
      --m_core->liveDefault;
      m_core->DeleteTexture(m_name);
    }
    m_core->Gone(this);
  }

  uint32_t GetLevelCount() override { return static_cast<uint32_t>(m_levels.size()); }
  Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) override {
    if (!desc || level >= m_levels.size()) return kErrInvalidCall;
    desc->format = m_format;
    desc->type = ResourceType::Surface;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->width = m_levels[level].width;
    desc->height = m_levels[level].height;
    return kOk;
  }

  Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override {
    if (!locked || level >= m_levels.size()) return kErrInvalidCall;
    Level& l = m_levels[level];
    if (l.locked) return kErrInvalidCall;
    Rect r;
    if (CheckTextureLock(m_pool, m_usage, flags, l.width, l.height, rect, &r) != kOk)
      return kErrInvalidCall;
    const uint32_t bpp = BytesPerTexel(m_format);
    if (m_pool == Pool::SystemMem) {
      locked->pitch = static_cast<int32_t>(l.pitch);
      locked->bits = l.bytes.data() + static_cast<size_t>(r.top) * l.pitch +
                     static_cast<size_t>(r.left) * bpp;
      if (level == 0 && !(flags & (kLockReadOnly | kLockNoDirtyUpdate))) AddDirty(r);
    } else {
      // A device texture is written through a staging block uploaded at unlock. Its old
      // contents are not read back: a lock of a device texture sees undefined bytes.
      l.staging.assign(static_cast<size_t>(l.pitch) * static_cast<size_t>(r.bottom - r.top), 0);
      locked->pitch = static_cast<int32_t>(l.pitch);
      locked->bits = l.staging.data();
    }
    l.locked = true;
    l.lockedRect = r;
    l.lockFlags = flags;
    return kOk;
  }

  Result UnlockRect(uint32_t level) override {
    if (level >= m_levels.size() || !m_levels[level].locked) return kErrInvalidCall;
    Level& l = m_levels[level];
    l.locked = false;
    if (m_pool == Pool::Default && !(l.lockFlags & kLockReadOnly) && m_core->MakeCurrent()) {
      const Rect& r = l.lockedRect;
      Upload(level, r, l.staging.data(), l.pitch);
      MarkMipsStale();
      l.staging.clear();
      l.staging.shrink_to_fit();
    }
    return kOk;
  }

  Result AddDirtyRect(const Rect* rect) override {
    Rect whole{0, 0, static_cast<int32_t>(m_levels[0].width),
               static_cast<int32_t>(m_levels[0].height)};
    if (!rect) {
      m_dirty = whole;
      return kOk;
    }
    if (!IsRectInside(*rect, m_levels[0].width, m_levels[0].height)) return kErrInvalidCall;
    AddDirty(*rect);
    return kOk;
  }

  // Writes rows of a rectangle (rows `pitch` bytes apart) into a level of the GL texture.
  void Upload(uint32_t level, const Rect& r, const uint8_t* rows, uint32_t pitch) {
    const uint32_t bpp = BytesPerTexel(m_format);
    glBindTexture(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / bpp));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, m_gl.format, m_gl.type, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_core->KeepBatchFence();  // a texture that queued draws read is written after a flush
    m_core->Clobbered();
  }
  // A texture that makes its own mipmaps rebuilds them only when a draw samples it with a mip
  // filter (the device checks at each draw). Most samplers never do, and rebuilding the whole
  // chain of a large atlas on every small write (a new glyph) costs far more than the write.
  void MarkMipsStale() {
    if (m_usage & kUsageAutoGenMipmap) m_mipsStale = true;
  }
  bool MipsStale() const { return m_mipsStale; }
  void GenerateMips() {
    glBindTexture(GL_TEXTURE_2D, m_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    m_core->KeepBatchFence();
    m_mipsStale = false;
    m_core->Clobbered();
  }

  GLuint Name() const { return m_name; }
  Pool GetPool() const { return m_pool; }
  Format GetFormat() const { return m_format; }
  uint32_t Usage() const { return m_usage; }
  uint32_t Width(uint32_t level = 0) const { return m_levels[level].width; }
  uint32_t Height(uint32_t level = 0) const { return m_levels[level].height; }
  bool IsLocked() const {
    for (const Level& l : m_levels)
      if (l.locked) return true;
    return false;
  }
  bool IsDirty() const { return m_dirty.right > m_dirty.left && m_dirty.bottom > m_dirty.top; }
  const Rect& Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = Rect{}; }
  const std::vector<uint8_t>& Bytes(uint32_t level) const { return m_levels[level].bytes; }
  uint32_t Pitch(uint32_t level) const { return m_levels[level].pitch; }

 private:
  struct Level {
    uint32_t width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bytes;    // system-memory textures
    std::vector<uint8_t> staging;  // device textures, while locked
    bool locked = false;
    Rect lockedRect;
    uint32_t lockFlags = 0;
  };
  void AddDirty(const Rect& r) {
    if (!IsDirty()) {
      m_dirty = r;
      return;
    }
    m_dirty.left = std::min(m_dirty.left, r.left);
    m_dirty.top = std::min(m_dirty.top, r.top);
    m_dirty.right = std::max(m_dirty.right, r.right);
    m_dirty.bottom = std::max(m_dirty.bottom, r.bottom);
  }

  CorePtr m_core;
  uint32_t m_usage;
  Format m_format;
  Pool m_pool;
  GlFormat m_gl;
  uint32_t m_glLevels = 1;
  bool m_mipsStale = false;  // level 0 written since the chain was last built
  GLuint m_name = 0;
  std::vector<Level> m_levels;
  Rect m_dirty;
};

// Vertex and index buffers keep a copy of their bytes: locks hand out that copy and the
// unlock sends the locked range to the GL buffer.
class GlBufferCore {
 public:
  GlBufferCore(CorePtr core, GLenum target, uint32_t length, uint32_t usage, Format format,
               Pool pool, ResourceType type)
      : m_core(std::move(core)), m_target(target), bytes(length, 0) {
    desc.format = format;
    desc.type = type;
    desc.usage = usage;
    desc.pool = pool;
    desc.size = length;
    if (pool == Pool::Default) {
      glGenBuffers(1, &name);
      // The element binding belongs to the vertex array; use the array target to fill it.
      glBindBuffer(GL_COPY_WRITE_BUFFER, name);
      glBufferData(GL_COPY_WRITE_BUFFER, length, nullptr,
                   (usage & kUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
      ++m_core->liveDefault;
    }
  }
  void Free(const void* owner) {
    if (desc.pool == Pool::Default && m_core->alive) {
      --m_core->liveDefault;
      m_core->DeleteBuffer(name);
    }
    m_core->Gone(owner);
  }
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    if (!data || locked) return kErrInvalidCall;
    if ((flags & (kLockDiscard | kLockNoOverwrite)) && !(desc.usage & kUsageDynamic))
      return kErrInvalidCall;
    if ((flags & kLockReadOnly) && (flags & kLockDiscard)) return kErrInvalidCall;
    if (size == 0) size = offset < desc.size ? desc.size - offset : 0;
    if (static_cast<uint64_t>(offset) + size > desc.size || size == 0) return kErrInvalidCall;
    locked = true;
    lockOffset = offset;
    lockSize = size;
    lockFlags = flags;
    *data = bytes.data() + offset;
    return kOk;
  }
  Result Unlock() {
    if (!locked) return kErrInvalidCall;
    locked = false;
    if (desc.pool == Pool::Default && !(lockFlags & kLockReadOnly) && m_core->MakeCurrent()) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, name);
      if (lockFlags & kLockDiscard) {
        // A fresh store: draws still reading the old one are not waited for.
        glBufferData(GL_COPY_WRITE_BUFFER, desc.size, nullptr, GL_DYNAMIC_DRAW);
        if (lockOffset != 0 || lockSize != desc.size) {
          // The parts outside the lock keep what the copy holds.
          glBufferSubData(GL_COPY_WRITE_BUFFER, 0, desc.size, bytes.data());
          return kOk;
        }
      }
      if (lockFlags & kLockNoOverwrite) {
        // The caller promises not to touch what queued draws read: no need to wait for them.
        void* dst = glMapBufferRange(GL_COPY_WRITE_BUFFER, lockOffset, lockSize,
                                     GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                         GL_MAP_INVALIDATE_RANGE_BIT);
        if (dst) {
          std::memcpy(dst, bytes.data() + lockOffset, lockSize);
          glUnmapBuffer(GL_COPY_WRITE_BUFFER);
          return kOk;
        }
      }
      glBufferSubData(GL_COPY_WRITE_BUFFER, lockOffset, lockSize, bytes.data() + lockOffset);
      m_core->KeepBatchFence();  // a buffer that queued draws read is written after a flush
    }
    return kOk;
  }
  Result GetDesc(BufferDesc* out) const {
    if (!out) return kErrInvalidCall;
    *out = desc;
    return kOk;
  }

  CorePtr m_core;
  GLenum m_target;
  std::vector<uint8_t> bytes;
  BufferDesc desc;
  GLuint name = 0;
  bool locked = false;
  uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
};

class GlVertexBuffer : public VertexBuffer {
 public:
  GlVertexBuffer(CorePtr core, uint32_t length, uint32_t usage, Pool pool)
      : core(std::move(core), GL_ARRAY_BUFFER, length, usage, Format::Unknown, pool,
             ResourceType::VertexBuffer) {}
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return core.Lock(offset, size, data, flags);
  }
  Result Unlock() override { return core.Unlock(); }
  Result GetDesc(BufferDesc* desc) override { return core.GetDesc(desc); }
  GlBufferCore core;
  ~GlVertexBuffer() override { core.Free(this); }
};

class GlIndexBuffer : public IndexBuffer {
 public:
  GlIndexBuffer(CorePtr core, uint32_t length, uint32_t usage, Format format, Pool pool)
      : core(std::move(core), GL_ELEMENT_ARRAY_BUFFER, length, usage, format, pool,
             ResourceType::IndexBuffer) {}
  Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    return core.Lock(offset, size, data, flags);
  }
  Result Unlock() override { return core.Unlock(); }
  Result GetDesc(BufferDesc* desc) override { return core.GetDesc(desc); }
  GlBufferCore core;
  ~GlIndexBuffer() override { core.Free(this); }
};

class GlVertexDeclaration : public VertexDeclaration {
 public:
  GlVertexDeclaration(CorePtr core, std::vector<VertexElement> elements)
      : m_core(std::move(core)), m_elements(std::move(elements)) {
    for (const VertexElement& e : m_elements)
      if (e.usage == DeclUsage::PositionT) pretransformed = true;
  }
  ~GlVertexDeclaration() override { m_core->Gone(this); }
  const std::vector<VertexElement>& Elements() const override { return m_elements; }
  bool pretransformed = false;

 private:
  CorePtr m_core;
  std::vector<VertexElement> m_elements;
};

class GlShaderBase {
 public:
  GlShaderBase(CorePtr core, std::string source) : core(std::move(core)), source(std::move(source)) {
    id = this->core->nextId++;
    writesColor0 = std::regex_search(this->source, std::regex(R"(\bout\s+vec4\s+v_color0\b)"));
    writesTex0 = std::regex_search(this->source, std::regex(R"(\bout\s+vec4\s+v_tex0\b)"));
  }
  // The owner reports the object itself (bindings point at it).
  void Free(const void* owner) {
    if (!core->alive) return;
    core->DeleteShader(plain);
    core->DeleteShader(alphaTested);
    core->Gone(owner, id);
  }
  CorePtr core;
  std::string source;
  uint64_t id = 0;
  GLuint plain = 0;
  GLuint alphaTested = 0;  // pixel shaders: the variant with the alpha test, made on demand
  bool alphaTestFailed = false;
  bool writesColor0 = false, writesTex0 = false;  // vertex shaders: varyings the stage reads
};

class GlVertexShader : public VertexShader {
 public:
  GlVertexShader(CorePtr core, std::string source) : base(std::move(core), std::move(source)) {}
  ~GlVertexShader() override { base.Free(this); }
  GlShaderBase base;
};

class GlPixelShader : public PixelShader {
 public:
  GlPixelShader(CorePtr core, std::string source) : base(std::move(core), std::move(source)) {}
  ~GlPixelShader() override { base.Free(this); }
  GlShaderBase base;
};

}  // namespace gpu::gl
