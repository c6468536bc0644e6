#pragma once

// A 2D canvas over the back-end: its own drawing state (fill colour, font, font size)
// over the shared OpenGL back-end. Coordinates are pixels from the top-left corner of
// the canvas's bounds, y growing downwards; drawing is clipped to the bounds.
//
// Setting state touches no OpenGL and may happen on any thread, as long as one thread
// uses a canvas at a time (hand it to the render thread through Program::Append).
// FillRect and FillText draw, so they run on the render thread, inside an action.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "pkg/base/color.h"
#include "pkg/base/point.h"
#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/font.h"

namespace exdraw::gl {

class Backend;

class Canvas {
 public:
  // Default state: fill opaque black, no font, font size 10 pixels per em.
  explicit Canvas(std::shared_ptr<Backend> backend);

  // Not premultiplied: R, G, B as they are, A the opacity, blended source-over.
  void SetFillColor(base::Color color);
  base::Color FillColor() const { return fill_; }

  // Loads a TrueType font and makes it the current font; on failure the current font
  // stays as it was.
  base::Error LoadFont(std::span<const uint8_t> ttf);
  void SetFont(std::shared_ptr<const Font> font);
  const std::shared_ptr<const Font>& CurrentFont() const { return font_; }
  // The em size in pixels.
  void SetFontSize(double pixelsPerEm);
  double FontSize() const { return fontSize_; }

  void FillRect(double x, double y, double w, double h);
  // Left-aligned: the text starts at baseline.X, and baseline.Y is its alphabetic
  // baseline. No wrapping; characters the font lacks are left out. Without a font
  // nothing is drawn.
  void FillText(std::string_view utf8, base::FPoint baseline);
  // The advance width FillText would cover; 0 without a font.
  double MeasureText(std::string_view utf8) const;

 private:
  std::shared_ptr<Backend> backend_;
  base::Color fill_{0, 0, 0, 255};
  std::shared_ptr<const Font> font_;
  double fontSize_ = 10;
};

}  // namespace exdraw::gl
