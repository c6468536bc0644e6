/*
 * Each canvas keeps its own fill colour, font and size and hands them to the shared back-end with
 * every drawing call, so a state change affects only later calls on that canvas.
 */
#include "pkg/exdraw/glfw/gl/canvas.h"

#include <utility>

#include "pkg/exdraw/glfw/gl/backend.h"

namespace exdraw::gl {

Canvas::Canvas(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

void Canvas::SetFillColor(base::Color color) { fill_ = color; }

base::Error Canvas::LoadFont(std::span<const uint8_t> ttf) {
  auto font = Font::Load(ttf);
  if (!font.ok()) return font.err;
  font_ = std::move(font.value);
  return {};
}

void Canvas::SetFont(std::shared_ptr<const Font> font) { font_ = std::move(font); }

void Canvas::SetFontSize(double pixelsPerEm) { fontSize_ = pixelsPerEm; }

void Canvas::FillRect(double x, double y, double w, double h) {
  backend_->FillRect(fill_, x, y, w, h);
}

void Canvas::FillText(std::string_view utf8, base::FPoint baseline) {
  if (font_) backend_->FillText(fill_, *font_, fontSize_, utf8, baseline);
}

double Canvas::MeasureText(std::string_view utf8) const {
  // Lays the text out without a width limit, so kerning counts and the cost grows with the text's
  // length.
  return font_ ? font_->Layout(utf8, fontSize_).advance : 0;
}

}  // namespace exdraw::gl
