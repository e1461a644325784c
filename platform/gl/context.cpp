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

void Warn(const std::string& text) { std::fprintf(stderr, "[gpu] %s\n", text.c_str()); }

}  // namespace gpu::gl
