#pragma once
// Compiling GLSL for the device.
#include <epoxy/gl.h>

#include <string>

namespace gpu::gl {

// A compiled shader object; 0 with the compiler's log in *log (may be null) on failure.
GLuint CompileShader(GLenum stage, const std::string& source, std::string* log);

}  // namespace gpu::gl
