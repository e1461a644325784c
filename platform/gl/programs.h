#pragma once
// Compiling GLSL for the device.
#include <epoxy/gl.h>

#include <string>

namespace gpu::gl {

// A compiled shader object; 0 with the compiler's log in *log (may be null) on failure.
GLuint CompileShader(GLenum stage, const std::string& source, std::string* log);
// A vertex program's source with the ending every one gets: its main renamed and called from
// one that clips at the near and far planes and writes the depth the device's buffer keeps.
std::string WithDepthTail(const std::string& vertexSource);

}  // namespace gpu::gl
