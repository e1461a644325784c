#pragma once
// The GL context a device and its resources share, and its hand-over between threads.
//
// A GL context belongs to one thread at a time: whoever calls the device makes the context
// current on its own thread (the window thread for a reset, the main thread for drawing), and
// a thread that ends with the context current gives it up. Objects deleted while the context
// is current elsewhere are deleted the next time it is current here.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gpu::gl {

// Makes the calling thread release a context it still holds when it ends.
void ArmThreadGuard();

// A note on standard error about what the GL device could not do.
void Warn(const std::string& text);

// The context's shared core: what the device and its resources both reach. Resources hold it
// by shared pointer so that one outliving the device finds it marked dead and frees nothing.

struct GlCore {
  bool alive = true;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  size_t liveDefault = 0;
  uint64_t nextId = 1;
  bool canClearTextures = false;

  // Deletions requested while the context was not current on the calling thread; they run
  // the next time it is.
  std::mutex pendingMutex;
  std::vector<GLuint> pendingTextures, pendingBuffers, pendingShaders, pendingPrograms;

  // Mesa's software rasterizer (Debian 12's llvmpipe) frees the fence of a finished batch
  // after a look at it without its lock, while the last of its threads may still be unlocking
  // it, and the heap can end up corrupt. After every flush, ours (hand-over, present,
  // read-back) or one the driver makes to let a write wait for draws that read the written
  // object, the context keeps a sync object, which holds a reference to that batch's fence,
  // and lets the oldest go only after waiting on it: the driver then never frees those fences
  // itself, and with 64 kept they go a few frames later, after the presents and read-backs
  // in between have waited (under the fences' locks) for the batches that followed them, so no
  // thread can still touch them. KeepBatchFence flushes too. The context must be current.
  void KeepBatchFence();
  void ReleaseBatchFences();
  static constexpr size_t kBatchFencesKept = 64;
  std::deque<GLsync> batchFences;

  bool IsCurrent() const { return SDL_GL_GetCurrentContext() == context; }
  bool MakeCurrent() {
    if (!alive) return false;
    if (IsCurrent()) return true;
    if (SDL_GL_MakeCurrent(window, context) != 0) return false;
    ArmThreadGuard();
    RunPending();
    return true;
  }
  void RunPending() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (!pendingTextures.empty())
      glDeleteTextures(static_cast<GLsizei>(pendingTextures.size()), pendingTextures.data());
    if (!pendingBuffers.empty())
      glDeleteBuffers(static_cast<GLsizei>(pendingBuffers.size()), pendingBuffers.data());
    for (GLuint s : pendingShaders) glDeleteShader(s);
    for (GLuint p : pendingPrograms) glDeleteProgram(p);
    pendingPrograms.clear();
    pendingTextures.clear();
    pendingBuffers.clear();
    pendingShaders.clear();
  }
  void DeleteTexture(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteTextures(1, &name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingTextures.push_back(name);
    }
  }
  void DeleteBuffer(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteBuffers(1, &name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingBuffers.push_back(name);
    }
  }
  void DeleteProgram(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteProgram(name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingPrograms.push_back(name);
    }
  }
  void DeleteShader(GLuint name) {
    if (!alive || !name) return;
    if (IsCurrent()) {
      glDeleteShader(name);
    } else {
      std::lock_guard<std::mutex> lock(pendingMutex);
      pendingShaders.push_back(name);
    }
  }

  // Set by the device: a resource is going (drop bindings to it, and programs built from it
  // when it is a shader), and texture unit 0's binding was changed behind the device's back.
  std::function<void(const void* object, uint64_t shaderId)> onGone;
  std::function<void()> onUnitClobbered;
  void Gone(const void* object, uint64_t shaderId = 0) {
    if (alive && onGone) onGone(object, shaderId);
  }
  void Clobbered() {
    if (alive && onUnitClobbered) onUnitClobbered();
  }
};

using CorePtr = std::shared_ptr<GlCore>;

}  // namespace gpu::gl
