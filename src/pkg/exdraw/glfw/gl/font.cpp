/*
 * Turns font bytes into positioned glyphs and coverage bitmaps through stb_truetype. Load copies
 * and checks the bytes, then sets up info_, which every later call reads. Layout works on
 * unrounded pen positions and yields the glyph indices that Rasterise takes. All sizes go through
 * scale(), so advances, line metrics and bitmaps agree for one pixelsPerEm.
 */
#include "pkg/exdraw/glfw/gl/font.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "pkg/base/utf8.h"

namespace exdraw::gl {

namespace {

// Font files store numbers big-endian; reading byte by byte works on any host and at any
// alignment.
uint32_t readU32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The sfnt table directory at `offset` lies inside the data and so do its tables.
base::Error checkTableDirectory(std::span<const uint8_t> data, size_t offset) {
  constexpr size_t kHeader = 12, kRecord = 16;
  if (offset > data.size() || data.size() - offset < kHeader) {
    return base::Error::New("font data too short");
  }
  const uint32_t tag = readU32(&data[offset]);
  if (tag != 0x00010000 && tag != 0x74727565 /* true */ && tag != 0x4F54544F /* OTTO */) {
    return base::Error::New("not a TrueType or OpenType font");
  }
  const size_t tables = readU16(&data[offset + 4]);
  // Dividing the room that is left, rather than multiplying the count, cannot overflow; the check
  // above keeps the subtraction from wrapping.
  if ((data.size() - offset - kHeader) / kRecord < tables) {
    return base::Error::New("font table directory runs past the end of the data");
  }
  for (size_t i = 0; i < tables; ++i) {
    const uint8_t* record = &data[offset + kHeader + i * kRecord];
    // Widened to 64 bits so that the sum of two 32-bit values cannot wrap past the check.
    const uint64_t start = readU32(record + 8), length = readU32(record + 12);
    if (start + length > data.size()) {
      return base::Error::New("font table runs past the end of the data");
    }
  }
  return {};
}

}  // namespace

Font::Font() : info_(std::make_unique<stbtt_fontinfo>()) {
  // Process-wide: glyph caches key on the id, so no two fonts of the process may share
  // one. An atomic, so nothing is destroyed at exit.
  static std::atomic<uint64_t> next{1};
  id_ = next.fetch_add(1, std::memory_order_relaxed);
}

// Defined here because unique_ptr needs the complete stbtt_fontinfo to delete it, and the header
// only declares it.
Font::~Font() = default;

base::Result<std::shared_ptr<const Font>> Font::Load(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12) return base::Error::New("font data too short");
  std::shared_ptr<Font> font(new Font());
  // stb keeps a pointer into the data, so the font owns a copy that must not be resized after
  // stbtt_InitFont.
  font->bytes_.assign(bytes.begin(), bytes.end());
  const uint8_t* data = font->bytes_.data();
  // A collection's directory is checked before stb reads it; its first font is used.
  size_t offset = 0;
  if (readU32(data) == 0x74746366 /* ttcf */) {
    if (bytes.size() < 16) return base::Error::New("font collection too short");
    offset = readU32(data + 12);
  }
  if (base::Error err = checkTableDirectory(bytes, offset)) return err;
  if (stbtt_InitFont(font->info_.get(), data, static_cast<int>(offset)) == 0) {
    return base::Error::New("font lacks the tables needed to draw text");
  }
  return std::shared_ptr<const Font>(std::move(font));
}

float Font::scale(double pixelsPerEm) const {
  // Pixels per font unit: at 20 pixels for an em of 1000 units it is 0.02, so an advance of 500
  // units is 10 pixels.
  return stbtt_ScaleForMappingEmToPixels(info_.get(), static_cast<float>(pixelsPerEm));
}

TextLayout Font::Layout(std::string_view utf8, double pixelsPerEm, double width) const {
  TextLayout layout;
  const double s = scale(pixelsPerEm);
  const bool bounded = std::isfinite(width);
  // A width of 100 allows 400 characters; a negative one allows none.
  const double characters = bounded ? std::ceil(std::max(width, 0.0) * kCharactersPerPixel) : 0;
  int previous = 0;
  std::string_view rest = utf8;
  for (double seen = 0; !rest.empty(); ++seen) {
    if (bounded && (layout.advance >= width || seen >= characters)) break;
    size_t length = 0;
    const char32_t cp = base::DecodeUtf8(rest, &length);
    rest.remove_prefix(length);
    const int glyph = stbtt_FindGlyphIndex(info_.get(), static_cast<int>(cp));
    // Glyph 0 means the font lacks the character. It still counts towards the limit, and previous
    // stays, so its neighbours are kerned together.
    if (glyph == 0) continue;
    if (previous != 0) {
      layout.advance += s * stbtt_GetGlyphKernAdvance(info_.get(), previous, glyph);
    }
    // Kerning may have moved the pen over the edge since the check above: 99.5 plus 0.8 passes a
    // width of 100.
    if (bounded && layout.advance >= width) break;
    layout.glyphs.push_back({glyph, layout.advance});
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(info_.get(), glyph, &advance, &bearing);
    layout.advance += s * advance;
    previous = glyph;
  }
  return layout;
}

double Font::Ascent(double pixelsPerEm) const {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(info_.get(), &ascent, &descent, &gap);
  return scale(pixelsPerEm) * ascent;
}

double Font::Descent(double pixelsPerEm) const {
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(info_.get(), &ascent, &descent, &gap);
  // Font units grow upwards, so descent is normally negative: -200 at scale 0.02 gives 4.
  return -scale(pixelsPerEm) * descent;
}

GlyphBitmap Font::Rasterise(int glyph, double pixelsPerEm, double shiftX) const {
  GlyphBitmap bitmap;
  const float s = scale(pixelsPerEm);
  const auto shift = static_cast<float>(shiftX);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Takes the same scale and shift as the drawing call below; otherwise the glyph would not fit
  // its box.
  stbtt_GetGlyphBitmapBoxSubpixel(info_.get(), glyph, s, s, shift, 0, &x0, &y0, &x1, &y1);
  if (x1 <= x0 || y1 <= y0) return bitmap;  // blank glyphs such as the space
  bitmap.width = x1 - x0;
  bitmap.height = y1 - y0;
  bitmap.left = x0;
  bitmap.top = y0;
  bitmap.coverage.resize(static_cast<size_t>(bitmap.width) * bitmap.height);
  // The stride equals the width, so rows are packed without padding, as the back-end's upload with
  // an unpack alignment of 1 expects.
  stbtt_MakeGlyphBitmapSubpixel(info_.get(), bitmap.coverage.data(), bitmap.width, bitmap.height,
                                bitmap.width, s, s, shift, 0, glyph);
  return bitmap;
}

}  // namespace exdraw::gl
