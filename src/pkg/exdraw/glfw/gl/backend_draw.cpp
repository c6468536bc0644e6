// The batch drawn through either pipeline: the canvas's bounds, the frame's clear, each
// pipeline's state and passes, and rectangles.

#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/gl/backend.h"

#include <cstddef>

#include "pkg/exdraw/glfw/gl/detail/backend_attributes.h"

namespace exdraw::gl {

namespace {

using detail::kAtlasAttribute;
using detail::kPositionAttribute;

}  // namespace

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

}  // namespace exdraw::gl
