/*
 * Looks up every OpenGL entry point by name, notes which are absent, and picks a pipeline from
 * those gaps and the reported version. Shaders win when both conditions hold; otherwise the
 * fixed-function set must be complete or loading fails.
 */
#include "pkg/exdraw/glfw/gl/functions.h"

#include <cstdio>
#include <string>

namespace exdraw::gl {

namespace {

constexpr int kShaderMajor = 2;
constexpr int kShaderMinor = 1;

void append(std::string& list, const char* name) {
  if (!list.empty()) list += ", ";
  list += name;
}

}  // namespace

base::Result<Functions> LoadFunctions() {
  if (glfwGetCurrentContext() == nullptr) {
    return base::Error::New("no OpenGL context is current on this thread");
  }
  Functions gl;
  // Three lists, because a gap in the shared functions is fatal while a gap in either of the
  // others only rules out its own pipeline.
  std::string missing, missingFixed, missingShader;
#define EXDRAW_GL_LOAD(type, member, name, list)                \
  gl.member = reinterpret_cast<type>(glfwGetProcAddress(name)); \
  if (gl.member == nullptr) append(list, name);
#define EXDRAW_GL_LOAD_SHARED(type, member, name) EXDRAW_GL_LOAD(type, member, name, missing)
#define EXDRAW_GL_LOAD_FIXED(type, member, name) EXDRAW_GL_LOAD(type, member, name, missingFixed)
#define EXDRAW_GL_LOAD_SHADER(type, member, name) EXDRAW_GL_LOAD(type, member, name, missingShader)
  EXDRAW_GL_FUNCTIONS(EXDRAW_GL_LOAD_SHARED)
  EXDRAW_GL_FIXED_FUNCTIONS(EXDRAW_GL_LOAD_FIXED)
  EXDRAW_GL_SHADER_FUNCTIONS(EXDRAW_GL_LOAD_SHADER)
#undef EXDRAW_GL_LOAD_SHADER
#undef EXDRAW_GL_LOAD_FIXED
#undef EXDRAW_GL_LOAD_SHARED
#undef EXDRAW_GL_LOAD
  if (!missing.empty()) return base::Error::New("missing OpenGL functions: " + missing);

  // GetString is one of the shared functions, so it is known to be non-null here.
  const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
  if (version == nullptr) return base::Error::New("OpenGL reports no version");
  int major = 0, minor = 0;
  // Reads only the leading numbers: "4.5 (Compatibility Profile)" gives 4 and 5, and the rest is
  // ignored.
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2) {
    return base::Error::New(std::string("unreadable OpenGL version \"") + version + "\"");
  }
  gl.version = version;
  gl.fixedFunction = missingFixed.empty();
  // 3.0 passes on its major number alone, 2.1 just passes and 2.0 does not.
  const bool shaderVersion =
      major > kShaderMajor || (major == kShaderMajor && minor >= kShaderMinor);
  if (shaderVersion && missingShader.empty()) {
    gl.best = Pipeline::Shaders;
    return gl;
  }
  gl.noShaders = shaderVersion ? "missing OpenGL functions: " + missingShader
                               : "OpenGL 2.1 or newer needed, the context offers " + gl.version;
  if (gl.fixedFunction) {
    gl.best = Pipeline::FixedFunction;
    return gl;
  }
  return base::Error::New(gl.noShaders + "; no fixed-function OpenGL either, missing " +
                          missingFixed);
}

}  // namespace exdraw::gl
