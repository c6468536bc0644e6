// The back-end's set-up and end: the atlas texture, and for the shader pipeline its
// program and vertex buffer; and the choice between the two pipelines. Drawing is in
// backend_draw.cpp, text and the glyph cache in backend_text.cpp.

#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/gl/backend.h"

#include <string>

#include "pkg/base/strformat.h"
#include "pkg/exdraw/glfw/gl/detail/backend_attributes.h"

namespace exdraw::gl {

namespace {

constexpr int kAtlasSize = 512;
using detail::kAtlasAttribute;
using detail::kPositionAttribute;

// Pixel coordinates with y growing downwards, mapped onto the viewport.
constexpr const char* kVertexShader = R"(#version 110
attribute vec2 aPosition;
attribute vec2 aAtlas;
uniform vec2 uView;
varying vec2 vAtlas;
void main() {
  vAtlas = aAtlas;
  gl_Position = vec4(aPosition.x * 2.0 / uView.x - 1.0, 1.0 - aPosition.y * 2.0 / uView.y, 0.0, 1.0);
}
)";

// Rectangles use coverage 1; text takes its coverage from the atlas.
constexpr const char* kFragmentShader = R"(#version 110
uniform sampler2D uAtlas;
uniform vec4 uColor;
uniform float uTextured;
varying vec2 vAtlas;
void main() {
  float coverage = mix(1.0, texture2D(uAtlas, vAtlas).a, uTextured);
  gl_FragColor = vec4(uColor.rgb, uColor.a * coverage);
}
)";

// A driver's info log without the line break it ends with.
std::string infoLog(const char* log) {
  std::string text(log);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Errors left by earlier calls would be taken for the set-up's own. A lost context
// answers an error for ever, so the reading stops after a few.
void clearErrors(const Functions& gl) {
  for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
}

base::Result<GLuint> compile(const Functions& gl, GLenum kind, const char* source) {
  const GLuint shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = GL_FALSE;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char log[1024] = {};
  gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
  gl.DeleteShader(shader);
  return base::Error::New(std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                          " shader: " + infoLog(log));
}

}  // namespace

Backend::Backend(const Functions& gl)
    : gl_(std::make_unique<Functions>(gl)), pipeline_(gl.best), atlas_(kAtlasSize) {}

Backend::~Backend() = default;

base::Result<std::shared_ptr<Backend>> Backend::New(const Functions& gl, int x, int y, int w,
                                                    int h) {
  std::shared_ptr<Backend> backend(new Backend(gl));
  if (base::Error err = backend->createResources()) {
    backend->Release();
    return err;
  }
  backend->SetBounds(x, y, w, h);
  return backend;
}

base::Error Backend::createResources() {
  const Functions& gl = *gl_;
  if (pipeline_ == Pipeline::Shaders) {
    clearErrors(gl);
    if (base::Error err = createProgram()) return err;
    gl.GenBuffers(1, &buffer_);
    if (buffer_ == 0) return base::Error::New("no buffer objects");
  }
  // A power-of-two alpha texture: OpenGL 1.1 knows no other sizes.
  gl.GenTextures(1, &texture_);
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // GL_CLAMP_TO_EDGE came with 1.2; with nearest filtering and coordinates inside the
  // atlas, 1.1's GL_CLAMP samples the same texels.
  const GLint clamp = pipeline_ == Pipeline::Shaders ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp);
  const std::vector<uint8_t> empty(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSize, kAtlasSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                empty.data());
  if (texture_ == 0) return base::Error::New("no texture objects");
  // A driver that takes the shader path only in part says so here; the fixed-function
  // back-end may still draw.
  if (pipeline_ == Pipeline::Shaders) {
    if (const GLenum error = gl.GetError(); error != GL_NO_ERROR) {
      return base::Error::New(base::Sprintf("OpenGL error 0x%04x while the shaders were set up",
                                            static_cast<unsigned>(error)));
    }
  }
  return {};
}

base::Error Backend::createProgram() {
  const Functions& gl = *gl_;
  auto vertex = compile(gl, GL_VERTEX_SHADER, kVertexShader);
  if (!vertex.ok()) return vertex.err;
  auto fragment = compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
  if (!fragment.ok()) {
    gl.DeleteShader(vertex.value);
    return fragment.err;
  }
  program_ = gl.CreateProgram();
  gl.AttachShader(program_, vertex.value);
  gl.AttachShader(program_, fragment.value);
  gl.BindAttribLocation(program_, kPositionAttribute, "aPosition");
  gl.BindAttribLocation(program_, kAtlasAttribute, "aAtlas");
  gl.LinkProgram(program_);
  // Flagged for deletion; they go with the program.
  gl.DeleteShader(vertex.value);
  gl.DeleteShader(fragment.value);
  GLint linked = GL_FALSE;
  gl.GetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[1024] = {};
    gl.GetProgramInfoLog(program_, sizeof log, nullptr, log);
    return base::Error::New("shader program: " + infoLog(log));
  }
  uView_ = gl.GetUniformLocation(program_, "uView");
  uColor_ = gl.GetUniformLocation(program_, "uColor");
  uTextured_ = gl.GetUniformLocation(program_, "uTextured");
  uAtlas_ = gl.GetUniformLocation(program_, "uAtlas");
  return {};
}

void Backend::Release() {
  if (released_) return;
  released_ = true;
  const Functions& gl = *gl_;
  // The context may outlive the back-end: leave no state behind that points into
  // memory or objects about to go.
  if (pipeline_ == Pipeline::Shaders) {
    gl.UseProgram(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.DisableVertexAttribArray(kPositionAttribute);
    gl.DisableVertexAttribArray(kAtlasAttribute);
  } else {
    gl.DisableClientState(GL_VERTEX_ARRAY);
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.Disable(GL_TEXTURE_2D);
    gl.Disable(GL_SCISSOR_TEST);
  }
  if (texture_ != 0) gl.DeleteTextures(1, &texture_);
  if (buffer_ != 0) gl.DeleteBuffers(1, &buffer_);
  if (program_ != 0) gl.DeleteProgram(program_);
  texture_ = buffer_ = program_ = 0;
  glyphs_.clear();
}

base::Result<ChosenBackend> ChooseBackend(const Functions& gl, int x, int y, int w, int h) {
  ChosenBackend chosen{nullptr, gl.noShaders};
  if (gl.best == Pipeline::Shaders) {
    auto shaders = Backend::New(gl, x, y, w, h);
    if (shaders.ok()) {
      chosen.backend = std::move(shaders.value);
      return chosen;
    }
    chosen.noShaders = shaders.err.message();
    if (!gl.fixedFunction) {
      return base::Error::New(chosen.noShaders + "; no fixed-function OpenGL either");
    }
  }
  Functions fixed = gl;
  fixed.best = Pipeline::FixedFunction;
  auto backend = Backend::New(fixed, x, y, w, h);
  if (!backend.ok()) {
    if (gl.best != Pipeline::Shaders) return backend.err;
    return base::Error::New(chosen.noShaders +
                            "; fixed-function back-end: " + backend.err.message());
  }
  chosen.backend = std::move(backend.value);
  return chosen;
}

}  // namespace exdraw::gl
