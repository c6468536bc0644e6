// Text: glyphs rasterised once into the atlas and cached there, laid out into the batch.

#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h first: it brings in OpenGL's declarations through GLFW.
#include "pkg/exdraw/glfw/gl/backend.h"

#include <cmath>
#include <functional>

namespace exdraw::gl {

namespace {

constexpr int kSubpixelSteps = 4;
// Vertices the batch keeps room for between texts: a few full lines of glyphs. An
// unusually large text gives its memory back after drawing.
constexpr size_t kBatchKeep = 6 * 1024;

}  // namespace

size_t Backend::GlyphKeyHash::operator()(const GlyphKey& k) const {
  size_t h = std::hash<uint64_t>()(k.font);
  for (int part : {k.glyph, k.size, k.subpixel}) h = h * 1000003u ^ std::hash<int>()(part);
  return h;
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

}  // namespace exdraw::gl
