#include "platform/gl/context.h"

#include <cstdio>

namespace gpu::gl {

// A thread that ends with a GL context current would keep it bound for good (another thread
// could never take it); release it when the thread goes.
struct ThreadContextGuard {
  ~ThreadContextGuard() {
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(nullptr, nullptr);
  }
};
thread_local ThreadContextGuard* t_guard = nullptr;

void ArmThreadGuard() {
  thread_local ThreadContextGuard guard;
  t_guard = &guard;
}

void GlCore::KeepBatchFence() {
  if (GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) batchFences.push_back(fence);
  glFlush();
  while (batchFences.size() > kBatchFencesKept) {
    glClientWaitSync(batchFences.front(), 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(batchFences.front());
    batchFences.pop_front();
  }
}

void GlCore::ReleaseBatchFences() {
  for (GLsync fence : batchFences) {
    glClientWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(fence);
  }
  batchFences.clear();
}

void Warn(const std::string& text) { std::fprintf(stderr, "[gpu] %s\n", text.c_str()); }

}  // namespace gpu::gl
