#include "pkg/exdraw/glfw/gl/functions.h"

#include <cstdio>
#include <string>

namespace exdraw::gl {

namespace {

constexpr int kNeedMajor = 2;
constexpr int kNeedMinor = 1;

base::Error checkVersion(const Functions& gl) {
  const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
  if (version == nullptr) return base::Error::New("OpenGL reports no version");
  int major = 0, minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2) {
    return base::Error::New(std::string("unreadable OpenGL version \"") + version + "\"");
  }
  if (major < kNeedMajor || (major == kNeedMajor && minor < kNeedMinor)) {
    return base::Error::New(std::string("OpenGL 2.1 or newer needed, the context offers ") +
                            version);
  }
  return {};
}

}  // namespace

base::Result<Functions> LoadFunctions() {
  if (glfwGetCurrentContext() == nullptr) {
    return base::Error::New("no OpenGL context is current on this thread");
  }
  Functions gl;
  std::string missing;
#define EXDRAW_GL_LOAD(type, member, name)                      \
  gl.member = reinterpret_cast<type>(glfwGetProcAddress(name)); \
  if (gl.member == nullptr) missing += missing.empty() ? name : ", " name;
  EXDRAW_GL_FUNCTIONS(EXDRAW_GL_LOAD)
#undef EXDRAW_GL_LOAD
  if (!missing.empty()) return base::Error::New("missing OpenGL functions: " + missing);
  if (base::Error err = checkVersion(gl)) return err;
  return gl;
}

}  // namespace exdraw::gl
