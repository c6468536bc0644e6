#pragma once

// The OpenGL entry points the canvas uses, loaded through GLFW's loader for the
// context current on the calling thread. Include this before any other GLFW header.
//
// The canvas draws through shaders where the context offers OpenGL 2.1 (GLSL 1.10
// shaders, buffer objects, glBlendFuncSeparate), else through OpenGL 1.1's fixed
// function (Windows' own GDI renderer in virtual machines and remote sessions). Both
// need a compatibility context. The window is created with GLFW's default context hints,
// and that gives a compatibility context both from Mesa (llvmpipe under Xvfb reports
// 4.5 compatibility) and from Wine's opengl32 over WGL; a core profile would need
// version and forward-compatibility hints and buys the canvas nothing.

#ifndef GLFW_INCLUDE_GLEXT
#define GLFW_INCLUDE_GLEXT
#endif
#include <GLFW/glfw3.h>

#include <string>

#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/pipeline.h"

namespace exdraw::gl {

// X(type, member, name). OpenGL 1.1 functions take their type from <GL/gl.h>; the
// later ones from <GL/glext.h>, whose function-pointer types every platform ships.
// Both back-ends need these.
#define EXDRAW_GL_FUNCTIONS(X)                                         \
  X(decltype(&::glEnable), Enable, "glEnable")                         \
  X(decltype(&::glDisable), Disable, "glDisable")                      \
  X(decltype(&::glClear), Clear, "glClear")                            \
  X(decltype(&::glViewport), Viewport, "glViewport")                   \
  X(decltype(&::glScissor), Scissor, "glScissor")                      \
  X(decltype(&::glGetIntegerv), GetIntegerv, "glGetIntegerv")          \
  X(decltype(&::glGenTextures), GenTextures, "glGenTextures")          \
  X(decltype(&::glDeleteTextures), DeleteTextures, "glDeleteTextures") \
  X(decltype(&::glBindTexture), BindTexture, "glBindTexture")          \
  X(decltype(&::glTexImage2D), TexImage2D, "glTexImage2D")             \
  X(decltype(&::glTexSubImage2D), TexSubImage2D, "glTexSubImage2D")    \
  X(decltype(&::glTexParameteri), TexParameteri, "glTexParameteri")    \
  X(decltype(&::glPixelStorei), PixelStorei, "glPixelStorei")          \
  X(decltype(&::glDrawArrays), DrawArrays, "glDrawArrays")             \
  X(decltype(&::glGetString), GetString, "glGetString")                \
  X(decltype(&::glGetError), GetError, "glGetError")

// The fixed-function back-end's own: matrices, client-side arrays, texture
// environment, blending and colour masks, all OpenGL 1.1.
#define EXDRAW_GL_FIXED_FUNCTIONS(X)                                               \
  X(decltype(&::glMatrixMode), MatrixMode, "glMatrixMode")                         \
  X(decltype(&::glLoadIdentity), LoadIdentity, "glLoadIdentity")                   \
  X(decltype(&::glOrtho), Ortho, "glOrtho")                                        \
  X(decltype(&::glEnableClientState), EnableClientState, "glEnableClientState")    \
  X(decltype(&::glDisableClientState), DisableClientState, "glDisableClientState") \
  X(decltype(&::glVertexPointer), VertexPointer, "glVertexPointer")                \
  X(decltype(&::glTexCoordPointer), TexCoordPointer, "glTexCoordPointer")          \
  X(decltype(&::glTexEnvi), TexEnvi, "glTexEnvi")                                  \
  X(decltype(&::glColor4f), Color4f, "glColor4f")                                  \
  X(decltype(&::glBlendFunc), BlendFunc, "glBlendFunc")                            \
  X(decltype(&::glColorMask), ColorMask, "glColorMask")

// The shader back-end's: OpenGL 2.1 (GLSL 1.10, buffer objects, separate blending).
#define EXDRAW_GL_SHADER_FUNCTIONS(X)                                                          \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture, "glActiveTexture")                                  \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, "glBlendFuncSeparate")                      \
  X(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")                                           \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")                                  \
  X(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")                                           \
  X(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")                                           \
  X(PFNGLCREATESHADERPROC, CreateShader, "glCreateShader")                                     \
  X(PFNGLSHADERSOURCEPROC, ShaderSource, "glShaderSource")                                     \
  X(PFNGLCOMPILESHADERPROC, CompileShader, "glCompileShader")                                  \
  X(PFNGLGETSHADERIVPROC, GetShaderiv, "glGetShaderiv")                                        \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, "glGetShaderInfoLog")                         \
  X(PFNGLDELETESHADERPROC, DeleteShader, "glDeleteShader")                                     \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram, "glCreateProgram")                                  \
  X(PFNGLATTACHSHADERPROC, AttachShader, "glAttachShader")                                     \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation, "glBindAttribLocation")                   \
  X(PFNGLLINKPROGRAMPROC, LinkProgram, "glLinkProgram")                                        \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv, "glGetProgramiv")                                     \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, "glGetProgramInfoLog")                      \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram, "glDeleteProgram")                                  \
  X(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")                                           \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")                   \
  X(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")                                              \
  X(PFNGLUNIFORM1FPROC, Uniform1f, "glUniform1f")                                              \
  X(PFNGLUNIFORM2FPROC, Uniform2f, "glUniform2f")                                              \
  X(PFNGLUNIFORM4FPROC, Uniform4f, "glUniform4f")                                              \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, "glEnableVertexAttribArray")    \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray, "glDisableVertexAttribArray") \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")

struct Functions {
#define EXDRAW_GL_MEMBER(type, member, name) type member = nullptr;
  EXDRAW_GL_FUNCTIONS(EXDRAW_GL_MEMBER)
  EXDRAW_GL_FIXED_FUNCTIONS(EXDRAW_GL_MEMBER)
  EXDRAW_GL_SHADER_FUNCTIONS(EXDRAW_GL_MEMBER)
#undef EXDRAW_GL_MEMBER

  // The back-end this context can carry: shaders from OpenGL 2.1 with every entry
  // point present, else the fixed-function one.
  Pipeline best = Pipeline::Shaders;
  // Whether every fixed-function entry point is present: the fallback when the shader
  // back-end cannot be set up after all.
  bool fixedFunction = false;
  // Why the context offers no shader back-end, when best is the fixed-function one.
  std::string noShaders;
  // GL_VERSION as the context reports it, for the start-up line.
  std::string version;
};

// Loads the entry points for the current context and picks the back-end. Fails without
// a current context, and when the context offers neither back-end: the shared or
// fixed-function entry points missing, or an unreadable version. A shader back-end that
// is offered may still fail to set up: ChooseBackend (backend.h) then falls back.
base::Result<Functions> LoadFunctions();

}  // namespace exdraw::gl
