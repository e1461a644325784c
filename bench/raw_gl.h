#pragma once
// What the benchmarks' plain OpenGL programs share: a hidden window with a core context of its
// own beside the engine's, a program from two sources, the camera's view-projection for GL,
// and the process's CPU time.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/math.h"
#include "graphics/vertex_geometry.h"
#include "image/image.h"

namespace bench_support {

// CPU time of the whole process (all its threads, the renderer's included), in seconds.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// PLUME_BENCH_RAW_SAMPLES=N, or 0 when it is not set.
inline int RawSamplesFromEnvironment() {
  const char* n = std::getenv("PLUME_BENCH_RAW_SAMPLES");
  return n ? std::atoi(n) : 0;
}

// A hidden window with a 4.5 core context, 24-bit depth, double-buffered and unpaced;
// `samples` > 1 (by default PLUME_BENCH_RAW_SAMPLES=N) draws into buffers of that many
// samples, resolved into it at each swap.
struct RawGlWindow {
  RawGlWindow(const char* title, int width, int height,
              int samples = RawSamplesFromEnvironment()) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return;
    context = SDL_GL_CreateContext(window);
    if (!context) return;
    MakeCurrent();
    SDL_GL_SetSwapInterval(0);
    if (samples > 1) Multisample(samples, width, height);
  }
  ~RawGlWindow() {
    if (multisampled) {
      glDeleteFramebuffers(1, &multisampled);
      glDeleteRenderbuffers(2, m_buffers);
    }
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
  }
  RawGlWindow(const RawGlWindow&) = delete;
  RawGlWindow& operator=(const RawGlWindow&) = delete;

  bool Ok() const { return context != nullptr; }
  void MakeCurrent() const { SDL_GL_MakeCurrent(window, context); }
  // With multisampling the frame is resolved into the window first, and the next one is drawn
  // into the multisampled buffers again.
  void Swap() const {
    if (multisampled) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, multisampled);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    SDL_GL_SwapWindow(window);
    if (multisampled) glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
  }

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint multisampled = 0;  // with samples > 1: the framebuffer drawn into

 private:
  // The plain way for such a program to smooth its edges: N-sample colour and depth buffers
  // of the window's size, bound for drawing (a failure leaves the window's own buffers bound).
  void Multisample(int samples, int width, int height) {
    glGenRenderbuffers(2, m_buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    glGenFramebuffers(1, &multisampled);
    glBindFramebuffer(GL_FRAMEBUFFER, multisampled);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &multisampled);
      glDeleteRenderbuffers(2, m_buffers);
      multisampled = 0;
      return;
    }
    m_width = width;
    m_height = height;
  }

  GLuint m_buffers[2] = {0, 0};  // colour and depth
  int m_width = 0, m_height = 0;
};

// The linked program of a vertex and a fragment source, made current; 0 when either stage does
// not compile or the two do not link.
inline GLuint LinkProgram(const char* vertexSource, const char* fragmentSource) {
  auto compile = [](GLenum stage, const char* source) -> GLuint {
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    return ok ? s : 0;
  };
  const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (!vs || !fs) return 0;
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) return 0;
  glUseProgram(program);
  return program;
}

// The quads of `vertices` (four corners each, as the engine's meshes hold them) in a vertex
// array made current, two triangles a quad through 32-bit indices, with position, normal and
// texture coordinate at attributes 0, 1 and 2. Returns the number of indices.
inline GLsizei UploadQuads(const std::vector<MeshVertex>& vertices) {
  std::vector<uint32_t> indices;
  indices.reserve(vertices.size() / 4 * 6);
  for (uint32_t q = 0; q < vertices.size() / 4; ++q)
    for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(4 * q + k);
  GLuint vao = 0, buffers[2];
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(MeshVertex)), vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(12));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(24));
  for (GLuint i : {0u, 1u, 2u}) glEnableVertexAttribArray(i);
  return GLsizei(indices.size());
}

// An image as an RGBA texture bound to the current unit, filtered linearly without mipmaps (as
// the engine samples on the software renderer); false when the image did not load.
inline bool UploadImage(const Image& image) {
  if (image.IsEmpty()) return false;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_BGRA,
               GL_UNSIGNED_BYTE, image.pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return true;
}

// Column-major view-projection of the camera for GL's -1..1 depth, near plane 0.1, far 2048.
inline void ViewProjection(const Camera& c, double aspect, float out[16]) {
  auto norm = [](Vec3 v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / l, v.y / l, v.z / l};
  };
  auto cross = [](Vec3 a, Vec3 b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const Vec3 f = norm(Vec3{c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z});
  const Vec3 s = norm(cross(f, c.up)), u = cross(s, f);
  const double view[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0,
                           -dot(s, c.eye), -dot(u, c.eye), dot(f, c.eye), 1};
  const double t = 1 / std::tan(c.fov * 3.14159265358979 / 360), n = 0.1, fa = 2048;
  const double proj[16] = {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (fa + n) / (n - fa), -1,
                           0, 0, 2 * fa * n / (n - fa), 0};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += proj[k * 4 + row] * view[col * 4 + k];
      out[col * 4 + row] = float(v);
    }
}

}  // namespace bench_support
