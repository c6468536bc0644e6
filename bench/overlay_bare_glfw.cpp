// The baseline for overlay_host: a bare GLFW window with the same hints that only
// clears, paced by the same frame timer. See overlay_host.cpp for how to run both.
//
//   overlay_bare_glfw [seconds] [--quad]
//
// With --quad it also draws one translucent textured rectangle through a minimal
// shader every frame: the least any GL panel that draws something costs. With a
// software renderer (llvmpipe) that is the shader compiler and its JIT, which a window
// that only clears never loads.

#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pkg/exdraw/glfw/glfw.h"
#include "pkg/exdraw/glfw/hints.h"
#include "pkg/exdraw/glfw/ticker.h"

namespace {

constexpr const char* kVertexShader = R"(#version 110
attribute vec2 aPosition;
varying vec2 vAtlas;
void main() {
  vAtlas = aPosition * 0.5 + 0.5;
  gl_Position = vec4(aPosition, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 110
uniform sampler2D uAtlas;
varying vec2 vAtlas;
void main() {
  gl_FragColor = vec4(0.0, 0.0, 0.0, 0.5 * texture2D(uAtlas, vAtlas).a);
}
)";

struct Quad {
  exdraw::gl::Functions gl;
  GLuint program = 0, buffer = 0, texture = 0;
};

GLuint compile(const exdraw::gl::Functions& gl, GLenum kind, const char* source) {
  const GLuint shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  return shader;
}

bool setUpQuad(Quad& q) {
  auto loaded = exdraw::gl::LoadFunctions();
  if (!loaded.ok()) {
    std::fprintf(stderr, "%s\n", loaded.err.message().c_str());
    return false;
  }
  q.gl = loaded.value;
  const exdraw::gl::Functions& gl = q.gl;
  const GLuint vertex = compile(gl, GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
  q.program = gl.CreateProgram();
  gl.AttachShader(q.program, vertex);
  gl.AttachShader(q.program, fragment);
  gl.BindAttribLocation(q.program, 0, "aPosition");
  gl.LinkProgram(q.program);
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(q.program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[1024] = {};
    gl.GetProgramInfoLog(q.program, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader program: %s\n", log);
    return false;
  }
  const float corners[] = {-0.9f, -0.9f, 0.9f, -0.9f, 0.9f,  0.9f,
                           -0.9f, -0.9f, 0.9f, 0.9f,  -0.9f, 0.9f};
  gl.GenBuffers(1, &q.buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, q.buffer);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  constexpr int kSize = 64;
  std::vector<unsigned char> coverage(kSize * kSize);
  for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<unsigned char>(i * 7);
  gl.GenTextures(1, &q.texture);
  gl.BindTexture(GL_TEXTURE_2D, q.texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kSize, kSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                coverage.data());
  return true;
}

void drawQuad(const Quad& q) {
  const exdraw::gl::Functions& gl = q.gl;
  gl.UseProgram(q.program);
  gl.Enable(GL_BLEND);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.BindBuffer(GL_ARRAY_BUFFER, q.buffer);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  gl.BindTexture(GL_TEXTURE_2D, q.texture);
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const bool withQuad = argc > 2 && std::strcmp(argv[2], "--quad") == 0;
  if (glfwInit() != GLFW_TRUE) return 1;
  // The agent's window hints, so that both get the same kind of window and context.
  exdraw::glfw::WindowHints();
  GLFWwindow* window = glfwCreateWindow(420, 135, "", nullptr, nullptr);
  if (window == nullptr) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(exdraw::glfw::kSwapInterval);
  Quad quad;
  if (withQuad && !setUpQuad(quad)) return 1;

  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  exdraw::glfw::FrameTicker ticker(exdraw::glfw::FramePeriod(
      mode != nullptr ? mode->refreshRate : 0, exdraw::glfw::kSwapInterval));

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int frames = 0;
  while (std::chrono::steady_clock::now() < end) {
    ticker.Wait();
    glfwPollEvents();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (withQuad) drawQuad(quad);
    glfwSwapBuffers(window);
    ++frames;
  }
  std::printf("overlay_bare_glfw: %d frames in %d s\n", frames, seconds);
  glfwTerminate();
  return 0;
}
