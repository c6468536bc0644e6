#pragma once

// The OpenGL entry points the canvas uses, loaded through GLFW's loader for the
// context current on the calling thread. Include this before any other GLFW header.
//
// The canvas needs OpenGL 2.1 (GLSL 1.10 shaders, buffer objects, glBlendFuncSeparate)
// in a compatibility context. The window is created with GLFW's default context hints,
// and that gives a compatibility context both from Mesa (llvmpipe under Xvfb reports
// 4.5 compatibility) and from Wine's opengl32 over WGL; a core profile would need
// version and forward-compatibility hints and buys the canvas nothing.

#ifndef GLFW_INCLUDE_GLEXT
#define GLFW_INCLUDE_GLEXT
#endif
#include <GLFW/glfw3.h>

#include "pkg/base/result.h"

namespace exdraw::gl {

// X(type, member, name). OpenGL 1.1 functions take their type from <GL/gl.h>; the
// later ones from <GL/glext.h>, whose function-pointer types every platform ships.
#define EXDRAW_GL_FUNCTIONS(X)                                                              \
  X(decltype(&::glEnable), Enable, "glEnable")                                              \
  X(decltype(&::glDisable), Disable, "glDisable")                                           \
  X(decltype(&::glClear), Clear, "glClear")                                                 \
  X(decltype(&::glViewport), Viewport, "glViewport")                                        \
  X(decltype(&::glGenTextures), GenTextures, "glGenTextures")                               \
  X(decltype(&::glDeleteTextures), DeleteTextures, "glDeleteTextures")                      \
  X(decltype(&::glBindTexture), BindTexture, "glBindTexture")                               \
  X(decltype(&::glTexImage2D), TexImage2D, "glTexImage2D")                                  \
  X(decltype(&::glTexSubImage2D), TexSubImage2D, "glTexSubImage2D")                         \
  X(decltype(&::glTexParameteri), TexParameteri, "glTexParameteri")                         \
  X(decltype(&::glPixelStorei), PixelStorei, "glPixelStorei")                               \
  X(decltype(&::glDrawArrays), DrawArrays, "glDrawArrays")                                  \
  X(decltype(&::glGetString), GetString, "glGetString")                                     \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture, "glActiveTexture")                               \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, "glBlendFuncSeparate")                   \
  X(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")                                        \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")                               \
  X(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")                                        \
  X(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")                                        \
  X(PFNGLCREATESHADERPROC, CreateShader, "glCreateShader")                                  \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, "glShaderSource")                                  \
  X(PFNGLCOMPILESHADERPROC, CompileShader, "glCompileShader")                               \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, "glGetShaderiv")                                     \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, "glGetShaderInfoLog")                      \
  X(PFNGLDELETESHADERPROC, DeleteShader, "glDeleteShader")                                  \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, "glCreateProgram")                               \
  X(PFNGLATTACHSHADERPROC, AttachShader, "glAttachShader")                                  \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, "glBindAttribLocation")                \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, "glLinkProgram")                                     \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, "glGetProgramiv")                                  \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, "glGetProgramInfoLog")                   \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, "glDeleteProgram")                               \
  X(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")                                        \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")                \
  X(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")                                           \
  X(PFNGLUNIFORM1FPROC, Uniform1f, "glUniform1f")                                           \
  X(PFNGLUNIFORM2FPROC, Uniform2f, "glUniform2f")                                           \
  X(PFNGLUNIFORM4FPROC, Uniform4f, "glUniform4f")                                           \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, "glEnableVertexAttribArray") \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")

struct Functions {
#define EXDRAW_GL_MEMBER(type, member, name) type member = nullptr;
  EXDRAW_GL_FUNCTIONS(EXDRAW_GL_MEMBER)
#undef EXDRAW_GL_MEMBER
};

// Loads every entry point for the current context and checks that the context offers
// OpenGL 2.1 or newer. Fails without a current context or when a function is missing.
base::Result<Functions> LoadFunctions();

}  // namespace exdraw::gl
