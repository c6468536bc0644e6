#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/gl/backend.h"

#include <cmath>
#include <string>

#include "pkg/base/strformat.h"

namespace exdraw::gl {

namespace {

constexpr int kAtlasSize = 512;
constexpr int kSubpixelSteps = 4;
constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kAtlasAttribute = 1;
// Vertices the batch keeps room for between texts: a few full lines of glyphs. An
// unusually large text gives its memory back after drawing.
constexpr size_t kBatchKeep = 6 * 1024;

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

size_t Backend::GlyphKeyHash::operator()(const GlyphKey& k) const {
  size_t h = std::hash<uint64_t>()(k.font);
  for (int part : {k.glyph, k.size, k.subpixel}) h = h * 1000003u ^ std::hash<int>()(part);
  return h;
}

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

int Backend::bottom() const { return framebufferHeight_ > 0 ? framebufferHeight_ - height_ : 0; }

void Backend::SetBounds(int x, int y, int w, int h) {
  x_ = x;
  y_ = y;
  width_ = w;
  height_ = h;
  if (!released_ && w > 0 && h > 0) gl_->Viewport(0, bottom(), w, h);
}

void Backend::SetFramebufferHeight(int height) { framebufferHeight_ = height; }

void Backend::ClearFrame() {
  if (released_) return;
  // The whole framebuffer, as the shader pipeline clears it, not the last scissor box.
  if (pipeline_ == Pipeline::FixedFunction) gl_->Disable(GL_SCISSOR_TEST);
  gl_->Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Backend::prepare(base::Color color, bool textured) {
  if (opaque_) color.A = 255;
  if (pipeline_ == Pipeline::FixedFunction) return prepareFixed(color, textured);
  const Functions& gl = *gl_;
  gl.Viewport(0, bottom(), width_, height_);
  gl.UseProgram(program_);
  gl.Uniform2f(uView_, static_cast<float>(width_), static_cast<float>(height_));
  gl.Uniform4f(uColor_, color.R / 255.0f, color.G / 255.0f, color.B / 255.0f, color.A / 255.0f);
  gl.Uniform1f(uTextured_, textured ? 1.0f : 0.0f);
  gl.Uniform1i(uAtlas_, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, texture_);
  gl.Enable(GL_BLEND);
  // Colour: source over with the straight alpha. Alpha: a + dst * (1 - a), so that
  // the framebuffer ends up premultiplied.
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer_);
  gl.EnableVertexAttribArray(kPositionAttribute);
  gl.EnableVertexAttribArray(kAtlasAttribute);
  gl.VertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(offsetof(Vertex, x)));
  gl.VertexAttribPointer(kAtlasAttribute, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                         reinterpret_cast<const void*>(offsetof(Vertex, u)));
}

void Backend::draw(const std::vector<Vertex>& vertices) {
  if (vertices.empty()) return;
  if (pipeline_ == Pipeline::FixedFunction) return drawFixed(vertices);
  const Functions& gl = *gl_;
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                vertices.data(), GL_STREAM_DRAW);
  gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
}

// The shader pipeline's mapping as a projection; the clip also as a scissor box, which
// cuts at the canvas's pixel edge whatever the driver does with primitives that cross
// the viewport; the atlas's alpha times the colour through GL_MODULATE, as the
// fragment shader computes it.
void Backend::prepareFixed(base::Color color, bool textured) {
  const Functions& gl = *gl_;
  gl.Viewport(0, bottom(), width_, height_);
  gl.Enable(GL_SCISSOR_TEST);
  gl.Scissor(0, bottom(), width_, height_);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(0, width_, height_, 0, -1, 1);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.Color4f(color.R / 255.0f, color.G / 255.0f, color.B / 255.0f, color.A / 255.0f);
  if (textured) {
    gl.Enable(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, texture_);
    gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    gl.Disable(GL_TEXTURE_2D);
    gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.Enable(GL_BLEND);
}

// OpenGL 1.1 has one blend function for colour and alpha. Two passes give the
// separate blending of the shader pipeline: colour source-over with the straight
// alpha, then alpha a + dst * (1 - a). Without an alpha channel the second pass has
// nothing to write.
void Backend::drawFixed(const std::vector<Vertex>& vertices) {
  const Functions& gl = *gl_;
  gl.VertexPointer(2, GL_FLOAT, sizeof(Vertex), &vertices.front().x);
  gl.TexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices.front().u);
  const auto count = static_cast<GLsizei>(vertices.size());
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.DrawArrays(GL_TRIANGLES, 0, count);
  if (!opaque_) {
    gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
  }
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void Backend::pushQuad(double x0, double y0, double x1, double y1, double u0, double v0, double u1,
                       double v1) {
  const auto f = [](double d) { return static_cast<float>(d); };
  const Vertex a{f(x0), f(y0), f(u0), f(v0)}, b{f(x1), f(y0), f(u1), f(v0)};
  const Vertex c{f(x1), f(y1), f(u1), f(v1)}, d{f(x0), f(y1), f(u0), f(v1)};
  batch_.insert(batch_.end(), {a, b, c, a, c, d});
}

void Backend::FillRect(base::Color color, double x, double y, double w, double h) {
  if (released_ || width_ <= 0 || height_ <= 0) return;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (w == 0 || h == 0) return;
  batch_.clear();
  pushQuad(x, y, x + w, y + h, 0, 0, 0, 0);
  prepare(color, false);
  draw(batch_);
}

const Backend::GlyphSlot* Backend::glyphSlot(const GlyphKey& key, const Font& font,
                                             double pixelsPerEm) {
  if (auto found = glyphs_.find(key); found != glyphs_.end()) return &found->second;
  const GlyphBitmap bitmap =
      font.Rasterise(key.glyph, pixelsPerEm, static_cast<double>(key.subpixel) / kSubpixelSteps);
  GlyphSlot slot{0, 0, bitmap.width, bitmap.height, bitmap.left, bitmap.top};
  if (bitmap.width > 0) {
    auto place = atlas_.Reserve(bitmap.width, bitmap.height);
    if (!place) {
      // Full: draw what is queued while its glyphs are still in place, then refill.
      prepare(textColor_, true);
      draw(batch_);
      batch_.clear();
      glyphs_.clear();
      atlas_.Clear();
      place = atlas_.Reserve(bitmap.width, bitmap.height);
      if (!place) return nullptr;  // larger than the whole atlas
    }
    slot.x = place->x;
    slot.y = place->y;
    const Functions& gl = *gl_;
    gl.BindTexture(GL_TEXTURE_2D, texture_);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, slot.x, slot.y, slot.width, slot.height, GL_ALPHA,
                     GL_UNSIGNED_BYTE, bitmap.coverage.data());
  }
  return &glyphs_.emplace(key, slot).first->second;
}

void Backend::FillText(base::Color color, const Font& font, double pixelsPerEm,
                       std::string_view utf8, base::FPoint at) {
  if (released_ || width_ <= 0 || height_ <= 0 || !(pixelsPerEm > 0)) return;
  const double baseline = std::round(at.Y);
  // Wholly above or below the canvas: nothing to lay out.
  if (baseline - font.Ascent(pixelsPerEm) >= height_ || baseline + font.Descent(pixelsPerEm) <= 0) {
    return;
  }
  // Glyphs whose pen lies past the right edge are not laid out; one em of slack keeps
  // those that reach back over the edge.
  const TextLayout layout = font.Layout(utf8, pixelsPerEm, width_ - at.X + pixelsPerEm);
  const double texel = 1.0 / atlas_.Size();
  textColor_ = color;
  batch_.clear();
  for (const PlacedGlyph& placed : layout.glyphs) {
    const double pen = at.X + placed.x;
    const double whole = std::floor(pen);
    const int subpixel = static_cast<int>((pen - whole) * kSubpixelSteps);
    const GlyphKey key{font.Id(), placed.glyph, static_cast<int>(std::lround(pixelsPerEm * 64)),
                       subpixel};
    const GlyphSlot* slot = glyphSlot(key, font, pixelsPerEm);
    if (slot == nullptr || slot->width == 0) continue;
    const double x0 = whole + slot->left, y0 = baseline + slot->top;
    pushQuad(x0, y0, x0 + slot->width, y0 + slot->height, slot->x * texel, slot->y * texel,
             (slot->x + slot->width) * texel, (slot->y + slot->height) * texel);
  }
  prepare(color, true);
  draw(batch_);
  batch_.clear();
  if (batch_.capacity() > kBatchKeep) batch_.shrink_to_fit();
}

size_t Backend::BatchCapacity() const { return batch_.capacity(); }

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
