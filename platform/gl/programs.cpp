// The device's programs: the built-in stages that stand in for missing shaders, the cache of
// linked vertex and pixel pairs (with the alpha test wrapped around pixel shaders that need
// it), and the creation of shaders from shader files.
#include "platform/gl/programs.h"

#include <algorithm>
#include <regex>

#include "platform/gl/device.h"
#include "platform/gpu_shader_file.h"

namespace gpu::gl {

namespace {

const char* kVersionLine = "#version 330 core\n";

// Pre-transformed vertices: pixel (0, 0) is centred on the coordinate (0, 0).
const char* kPositionTVertex = R"(
layout(location = 0) in vec4 a_position;
layout(location = 2) in vec2 a_tex0;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec4 a_color1;
layout(location = 5) in vec2 a_tex1;
uniform vec2 plume_viewport;
out vec4 v_color0;
out vec4 v_color1;
out vec4 v_tex0;
out vec4 v_tex1;
void main() {
  float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;
  vec2 ndc = vec2((a_position.x + 0.5) / plume_viewport.x * 2.0 - 1.0,
                  1.0 - (a_position.y + 0.5) / plume_viewport.y * 2.0);
  // The depth given is kept reversed, as every vertex program keeps it (kDepthTail).
  gl_Position = vec4(ndc * w, (1.0 - a_position.z) * w, w);
  v_color0 = a_color0;
  v_color1 = a_color1;
  v_tex0 = vec4(a_tex0, 0.0, 1.0);
  v_tex1 = vec4(a_tex1, 0.0, 1.0);
}
)";

// Untransformed vertices without a vertex shader: world x view x projection (row vectors).
const char* kTransformVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_tex0;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec4 a_color1;
layout(location = 5) in vec2 a_tex1;
uniform mat4 plume_wvp;
out vec4 v_color0;
out vec4 v_color1;
out vec4 v_tex0;
out vec4 v_tex1;
void main() {
  gl_Position = vec4(a_position, 1.0) * plume_wvp;
  v_color0 = a_color0;
  v_color1 = a_color1;
  v_tex0 = vec4(a_tex0, 0.0, 1.0);
  v_tex1 = vec4(a_tex1, 0.0, 1.0);
}
)";

// Appended to every vertex program of untransformed vertices, its main renamed: where the
// depth buffer's values come from.
//
// A perspective projection puts depth at A + B / w (w the view distance), crowded toward 1:
// with the near plane a thousandth of a unit away, a 24-bit buffer no longer tells 500 units
// from 515, and a far city's walls fight over the pixels. Keeping 1 - depth in a float buffer
// does not help while it is computed from the projected z: z and w leave the vertex program as
// nearly equal floats of a few hundred, and w - z has lost its digits. What the program does
// compute well is w, so the depth kept is plume_nearest / w: one over the view distance, 1 at
// plume_nearest and falling toward 0 far away, held in a float with the same relative precision
// near and far. Depths keep the projection's order (both fall as w grows); the near and far
// planes, where z / w leaves 0..1, clip through the clip distances instead. A program that
// writes w = 1 projects orthographically: its depth is z itself, kept as 1 - z.
const char* kDepthTail = R"(
const float plume_nearest = 1.0 / 1024.0;
void main() {
  plume_main();
  float z = gl_Position.z, w = gl_Position.w;
  gl_ClipDistance[0] = z;
  gl_ClipDistance[1] = w - z;
  gl_Position.z = w == 1.0 ? 1.0 - z : plume_nearest;
}
)";

// Stage 0 of the fixed pipeline: select or modulate texture and diffuse colour.
const char* kStagePixel = R"(
#ifdef PLUME_HAS_COLOR0
in vec4 v_color0;
#endif
#ifdef PLUME_HAS_TEX0
in vec4 v_tex0;
#endif
uniform sampler2D s0;
uniform ivec4 plume_stage;   // colour op, colour arg1, colour arg2, texture bound
uniform ivec3 plume_stageA;  // alpha op, alpha arg1, alpha arg2
layout(location = 0) out vec4 o_color;
vec4 plume_arg(int a, vec4 tex, vec4 diffuse) { return a == 2 ? tex : diffuse; }
vec4 plume_op(int op, vec4 a1, vec4 a2, vec4 diffuse) {
  if (op == 1) return diffuse;
  if (op == 2) return a1;
  if (op == 3) return a2;
  return a1 * a2;
}
void main() {
#ifdef PLUME_HAS_COLOR0
  vec4 diffuse = v_color0;
#else
  vec4 diffuse = vec4(1.0);
#endif
#ifdef PLUME_HAS_TEX0
  vec4 tex = plume_stage.w != 0 ? texture(s0, v_tex0.xy) : vec4(1.0);
#else
  vec4 tex = vec4(1.0);
#endif
  vec4 c = plume_op(plume_stage.x, plume_arg(plume_stage.y, tex, diffuse),
                    plume_arg(plume_stage.z, tex, diffuse), diffuse);
  vec4 a = plume_op(plume_stageA.x, plume_arg(plume_stageA.y, tex, diffuse),
                    plume_arg(plume_stageA.z, tex, diffuse), diffuse);
  o_color = vec4(c.rgb, a.a);
}
)";

// Appended to a pixel shader whose main was renamed: the alpha test.
const char* kAlphaTestTail = R"(
uniform int plume_alphaFunc;
uniform float plume_alphaRef;
void main() {
  plume_main();
  float a = floor(clamp(o_color.a, 0.0, 1.0) * 255.0 + 0.5);
  bool pass;
  if (plume_alphaFunc == 1) pass = false;
  else if (plume_alphaFunc == 2) pass = a < plume_alphaRef;
  else if (plume_alphaFunc == 3) pass = a == plume_alphaRef;
  else if (plume_alphaFunc == 4) pass = a <= plume_alphaRef;
  else if (plume_alphaFunc == 5) pass = a > plume_alphaRef;
  else if (plume_alphaFunc == 6) pass = a != plume_alphaRef;
  else if (plume_alphaFunc == 7) pass = a >= plume_alphaRef;
  else pass = true;
  if (!pass) discard;
}
)";

std::string RenameMain(const std::string& source) {
  return std::regex_replace(source, std::regex(R"(\bvoid\s+main\s*\()"), "void plume_main(");
}

}  // namespace

std::string WithDepthTail(const std::string& vertexSource) {
  return RenameMain(vertexSource) + kDepthTail;
}

GLuint CompileShader(GLenum stage, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    if (log) *log = text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint GlDevice::BuiltinShader(uint64_t key) {
  auto it = m_builtins.find(key);
  if (it != m_builtins.end()) return it->second;
  std::string source = kVersionLine;
  GLenum stage = GL_VERTEX_SHADER;
  if (key == kBuiltinPositionT) {
    source += kPositionTVertex;
  } else if (key == kBuiltinTransform) {
    source += WithDepthTail(kTransformVertex);
  } else {
    stage = GL_FRAGMENT_SHADER;
    const uint64_t flags = key - kBuiltinStage;
    if (flags & 1) source += "#define PLUME_HAS_COLOR0\n";
    if (flags & 2) source += "#define PLUME_HAS_TEX0\n";
    if (flags & 4) {
      source += RenameMain(kStagePixel) + kAlphaTestTail;
    } else {
      source += kStagePixel;
    }
  }
  std::string log;
  GLuint shader = CompileShader(stage, source, &log);
  if (!shader) Warn("built-in shader failed: " + log);
  m_builtins[key] = shader;
  return shader;
}

GLuint GlDevice::AlphaTestedPixel(GlShaderBase& shader) {
  if (shader.alphaTested || shader.alphaTestFailed) return shader.alphaTested;
  std::string log;
  shader.alphaTested = CompileShader(GL_FRAGMENT_SHADER, RenameMain(shader.source) + kAlphaTestTail, &log);
  if (!shader.alphaTested) {
    shader.alphaTestFailed = true;
    Warn("pixel shader with alpha test failed: " + log);
  }
  return shader.alphaTested;
}

void GlDevice::ForgetPrograms(uint64_t shaderId) {
  for (auto it = m_programs.begin(); it != m_programs.end();) {
    if (std::get<0>(it->first) == shaderId || std::get<1>(it->first) == shaderId) {
      m_core->DeleteProgram(it->second.name);
      if (m_boundProgram == it->second.name) m_boundProgram = 0;
      it = m_programs.erase(it);
    } else {
      ++it;
    }
  }
}

Program* GlDevice::GetProgram(uint64_t vsKey, uint64_t psKey, bool alphaTest, GLuint vs, GLuint ps,
                              bool builtinStage) {
  auto key = std::make_tuple(vsKey, psKey, alphaTest);
  auto it = m_programs.find(key);
  if (it != m_programs.end()) return &it->second;
  Program p;
  if (!vs || !ps) {
    p.failed = true;
    return &(m_programs[key] = p);
  }
  p.name = glCreateProgram();
  glAttachShader(p.name, vs);
  glAttachShader(p.name, ps);
  glLinkProgram(p.name);
  GLint ok = 0;
  glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(p.name, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(p.name, length, nullptr, log.data());
    Warn("program link failed: " + log);
    glDeleteProgram(p.name);
    p.name = 0;
    p.failed = true;
    return &(m_programs[key] = p);
  }
  static const char* kBlocks[4] = {"VSConstants", "VSBools", "PSConstants", "PSBools"};
  for (GLuint b = 0; b < 4; ++b) {
    GLuint index = glGetUniformBlockIndex(p.name, kBlocks[b]);
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(p.name, index, b);
  }
  glUseProgram(p.name);
  m_boundProgram = p.name;
  static const char* kSamplerNames[5] = {"s0", "s1", "s2", "s3", "vs0"};
  for (GLint unit = 0; unit < 5; ++unit) {
    GLint loc = glGetUniformLocation(p.name, kSamplerNames[unit]);
    if (loc >= 0) glUniform1i(loc, unit);
  }
  p.viewport = glGetUniformLocation(p.name, "plume_viewport");
  p.wvp = glGetUniformLocation(p.name, "plume_wvp");
  p.stage = glGetUniformLocation(p.name, "plume_stage");
  p.stageA = glGetUniformLocation(p.name, "plume_stageA");
  p.alphaFunc = glGetUniformLocation(p.name, "plume_alphaFunc");
  p.alphaRef = glGetUniformLocation(p.name, "plume_alphaRef");
  (void)builtinStage;
  return &(m_programs[key] = p);
}

bool GlDevice::ApplyProgram() {
  auto* decl = static_cast<GlVertexDeclaration*>(m_decl);
  uint64_t vsKey;
  GLuint vs;
  if (m_vs) {
    auto* s = static_cast<GlVertexShader*>(m_vs);
    vsKey = s->base.id;
    vs = s->base.plain;
  } else {
    vsKey = decl && decl->pretransformed ? kBuiltinPositionT : kBuiltinTransform;
    vs = BuiltinShader(vsKey);
  }
  // Alpha test applies unless alpha to coverage stands in for it.
  const bool alphaTest = Rs(RenderState::AlphaTestEnable) && !AlphaToCoverage() &&
                         Rs(RenderState::AlphaFunc) != kCmpAlways;
  uint64_t psKey;
  GLuint ps;
  bool builtinStage = false;
  if (m_ps) {
    auto* s = static_cast<GlPixelShader*>(m_ps);
    psKey = s->base.id;
    ps = alphaTest ? AlphaTestedPixel(s->base) : s->base.plain;
  } else {
    // The fixed stage reads the colour and texture coordinate only when the vertex stage
    // writes them.
    uint64_t flags = 3;
    if (m_vs) {
      const GlShaderBase& vsBase = static_cast<GlVertexShader*>(m_vs)->base;
      flags = (vsBase.writesColor0 ? 1 : 0) | (vsBase.writesTex0 ? 2 : 0);
    }
    if (alphaTest) flags |= 4;
    psKey = kBuiltinStage + flags;
    ps = BuiltinShader(psKey);
    builtinStage = true;
  }
  Program* p = GetProgram(vsKey, psKey, alphaTest, vs, ps, builtinStage);
  if (p->failed) return false;
  if (m_boundProgram != p->name) {
    glUseProgram(p->name);
    m_boundProgram = p->name;
  }
  if (p->viewport >= 0 &&
      (p->sentWidth != m_params.backBufferWidth || p->sentHeight != m_params.backBufferHeight)) {
    glUniform2f(p->viewport, static_cast<float>(m_params.backBufferWidth),
                static_cast<float>(m_params.backBufferHeight));
    p->sentWidth = m_params.backBufferWidth;
    p->sentHeight = m_params.backBufferHeight;
  }
  if (p->wvp >= 0 && p->sentTransforms != m_transformSerial) {
    p->sentTransforms = m_transformSerial;
    // Row vectors: p' = p x W x V x P; GLSL's v * M with a column-major upload of the rows
    // gives the same product.
    float wv[16], wvp[16];
    auto mul = [](const float* a, const float* b, float* r) {
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          float s = 0;
          for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
          r[i * 4 + j] = s;
        }
    };
    mul(m_transforms[0].data(), m_transforms[1].data(), wv);
    mul(wv, m_transforms[2].data(), wvp);
    glUniformMatrix4fv(p->wvp, 1, GL_TRUE, wvp);
  }
  if (p->stage >= 0) {
    const auto& t = m_tss[0];
    auto at = [&](TextureStageState s) { return static_cast<GLint>(t[static_cast<uint32_t>(s)]); };
    const std::array<GLint, 7> stage{{at(TextureStageState::ColorOp), at(TextureStageState::ColorArg1),
                                      at(TextureStageState::ColorArg2), m_textures[0] ? 1 : 0,
                                      at(TextureStageState::AlphaOp), at(TextureStageState::AlphaArg1),
                                      at(TextureStageState::AlphaArg2)}};
    if (stage != p->sentStage) {
      glUniform4i(p->stage, stage[0], stage[1], stage[2], stage[3]);
      glUniform3i(p->stageA, stage[4], stage[5], stage[6]);
      p->sentStage = stage;
    }
  }
  if (alphaTest && p->alphaFunc >= 0) {
    const uint32_t func = Rs(RenderState::AlphaFunc), ref = Rs(RenderState::AlphaRef) & 0xFF;
    if (p->sentAlphaFunc != func) {
      glUniform1i(p->alphaFunc, static_cast<GLint>(func));
      p->sentAlphaFunc = func;
    }
    if (p->sentAlphaRef != ref) {
      glUniform1f(p->alphaRef, static_cast<float>(ref));
      p->sentAlphaRef = ref;
    }
  }
  return true;
}

Result GlDevice::CreateVertexShader(const void* bytes, size_t size, VertexShader** shader) {
  std::string source;
  if (!shader || !ParseShaderFile(bytes, size, ShaderStage::Vertex, &source)) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  std::string log;
  GLuint name = CompileShader(GL_VERTEX_SHADER, WithDepthTail(source), &log);
  if (!name) {
    Warn("vertex shader rejected: " + log);
    return kErrInvalidCall;
  }
  auto* s = new GlVertexShader(m_core, std::move(source));
  s->base.plain = name;
  *shader = s;
  return kOk;
}

Result GlDevice::CreatePixelShader(const void* bytes, size_t size, PixelShader** shader) {
  std::string source;
  if (!shader || !ParseShaderFile(bytes, size, ShaderStage::Pixel, &source)) return kErrInvalidCall;
  if (!Current()) return kErrDeviceLost;
  std::string log;
  GLuint name = CompileShader(GL_FRAGMENT_SHADER, source, &log);
  if (!name) {
    Warn("pixel shader rejected: " + log);
    return kErrInvalidCall;
  }
  auto* s = new GlPixelShader(m_core, std::move(source));
  s->base.plain = name;
  *shader = s;
  return kOk;
}

}  // namespace gpu::gl
