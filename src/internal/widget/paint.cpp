/*
 * Draws a frame back to front, so the rectangle lies beneath the text; each fill colour holds for
 * the calls up to the next one.
 */
#include "internal/widget/paint.h"

namespace widget {

void Paint(const Frame& frame, exdraw::gl::Canvas& canvas) {
  canvas.SetFillColor(frame.background);
  canvas.FillRect(0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height));
  canvas.SetFillColor(frame.infoColor);
  for (const Text& t : frame.info) canvas.FillText(t.String, t.Point);
  canvas.SetFillColor(frame.descriptionColor);
  for (const Text& t : frame.description) canvas.FillText(t.String, t.Point);
}

}  // namespace widget
