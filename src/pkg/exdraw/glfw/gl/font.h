#pragma once

// A TrueType font loaded from bytes, rasterised with stb_truetype. Loading touches no
// OpenGL state, so a font may be loaded on any thread; the glyph atlas that caches
// its rasterised glyphs lives in the back-end, on the render thread.
//
// stb_truetype trusts the offsets inside the font's tables. Load only fonts the
// program carries itself: Load checks the table directory, not every table.

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "pkg/base/result.h"

struct stbtt_fontinfo;

namespace exdraw::gl {

struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;                   // from the pen position to the bitmap's left edge
  int top = 0;                    // from the baseline to the bitmap's top row (negative: above)
  std::vector<uint8_t> coverage;  // width x height, row by row, 0..255
};

// One glyph of a laid-out text: its index and the pen position, in pixels from the
// text's start, where its origin lies.
struct PlacedGlyph {
  int glyph = 0;
  double x = 0;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  double advance = 0;  // where the next text would start
};

class Font {
 public:
  static base::Result<std::shared_ptr<const Font>> Load(std::span<const uint8_t> bytes);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Unique for the life of the process; keys the glyph cache.
  uint64_t Id() const { return id_; }

  // Left to right along the baseline, with kerning where the font has it. Characters
  // without a glyph are left out and take no space.
  // With a finite `width` the layout stops at the first glyph whose pen position lies
  // at or past it, and after kCharactersPerPixel characters per pixel of it (glyphs
  // that take no space never reach the edge): the cost follows the width, not the
  // text. `advance` is then where the layout stopped.
  TextLayout Layout(std::string_view utf8, double pixelsPerEm,
                    double width = std::numeric_limits<double>::infinity()) const;
  static constexpr double kCharactersPerPixel = 4;

  // Pixels above (ascent) and below (descent, positive) the baseline that the font
  // reserves for its glyphs at this size.
  double Ascent(double pixelsPerEm) const;
  double Descent(double pixelsPerEm) const;

  // The glyph's anti-aliased coverage, shifted right by shiftX (0 <= shiftX < 1).
  GlyphBitmap Rasterise(int glyph, double pixelsPerEm, double shiftX) const;

 private:
  Font();
  float scale(double pixelsPerEm) const;

  std::vector<uint8_t> bytes_;
  std::unique_ptr<stbtt_fontinfo> info_;
  uint64_t id_ = 0;
};

}  // namespace exdraw::gl
