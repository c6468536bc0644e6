#pragma once

// Places glyph bitmaps in a square texture, shelf by shelf, with a one-pixel gap
// between them. When it is full the owner clears it and starts again: the panel
// draws the same few dozen glyphs every frame, so a refill is rare.

#include <optional>

namespace exdraw::gl {

class Atlas {
 public:
  struct Slot {
    int x = 0;
    int y = 0;
  };

  explicit Atlas(int size) : size_(size) {}

  int Size() const { return size_; }
  // A free place for a w x h bitmap, or none when the atlas is full or too small.
  std::optional<Slot> Reserve(int w, int h);
  void Clear();

 private:
  int size_;
  int shelfTop_ = 0;
  int shelfHeight_ = 0;
  int cursor_ = 0;
};

}  // namespace exdraw::gl
