#pragma once

// The canvas's OpenGL back-end: a glyph atlas texture and a vertex batch, drawn either
// through one shader program and a streaming vertex buffer (OpenGL 2.1) or through
// OpenGL 1.1's fixed function with client-side arrays; the same pixels either way.
// Created on the render thread for the context current there. Every canvas of a
// Program draws through the one back-end. Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pkg/base/color.h"
#include "pkg/base/point.h"
#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/atlas.h"
#include "pkg/exdraw/glfw/gl/font.h"
#include "pkg/exdraw/glfw/gl/pipeline.h"

namespace exdraw::gl {

struct Functions;

class Backend {
 public:
  // Loads nothing itself: the entry points come from LoadFunctions(), and gl.best
  // says which way to draw.
  static base::Result<std::shared_ptr<Backend>> New(const Functions& gl, int x, int y, int w,
                                                    int h);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // The canvas covers w x h pixels from the top-left corner of the framebuffer;
  // anything drawn outside is clipped. x and y are kept but do not shift the drawing.
  void SetBounds(int x, int y, int w, int h);
  // The framebuffer's current height, which anchors the canvas to the window's top
  // edge also while a resize is catching up.
  void SetFramebufferHeight(int height);

  // For a framebuffer without an alpha channel: every colour is drawn at full
  // opacity, so that the panel shows its own colours instead of darkened ones.
  void SetOpaque(bool opaque) { opaque_ = opaque; }
  Pipeline pipeline() const { return pipeline_; }

  // glClear with colour and depth, clear colour left at the transparent default.
  void ClearFrame();
  // Source-over with a colour that is not premultiplied: the framebuffer then holds
  // premultiplied colour, as compositors expect of a transparent window.
  void FillRect(base::Color color, double x, double y, double w, double h);
  // The text's left end at at.X, its alphabetic baseline at at.Y; no wrapping.
  void FillText(base::Color color, const Font& font, double pixelsPerEm, std::string_view utf8,
                base::FPoint at);

  // Vertices the batch has room for; it shrinks back after an unusually large text.
  size_t BatchCapacity() const;
  // Rasterised glyphs uploaded to the atlas and still cached there.
  size_t CachedGlyphs() const { return glyphs_.size(); }

  // Frees the OpenGL objects while the context is still current; drawing after this
  // does nothing.
  void Release();

 private:
  struct Vertex {
    float x, y, u, v;
  };
  struct GlyphKey {
    uint64_t font;
    int glyph;
    int size;      // pixels per em in 1/64
    int subpixel;  // horizontal shift in quarters of a pixel
    bool operator==(const GlyphKey&) const = default;
  };
  struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const;
  };
  struct GlyphSlot {
    int x = 0, y = 0, width = 0, height = 0, left = 0, top = 0;
  };

  explicit Backend(const Functions& gl);
  base::Error createResources();
  base::Error createProgram();
  void prepare(base::Color color, bool textured);
  void draw(const std::vector<Vertex>& vertices);
  void prepareFixed(base::Color color, bool textured);
  void drawFixed(const std::vector<Vertex>& vertices);
  int bottom() const;
  const GlyphSlot* glyphSlot(const GlyphKey& key, const Font& font, double pixelsPerEm);
  void pushQuad(double x0, double y0, double x1, double y1, double u0, double v0, double u1,
                double v1);

  std::unique_ptr<Functions> gl_;
  unsigned program_ = 0;
  unsigned buffer_ = 0;
  unsigned texture_ = 0;
  int uView_ = -1, uColor_ = -1, uTextured_ = -1, uAtlas_ = -1;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int framebufferHeight_ = 0;
  bool released_ = false;
  bool opaque_ = false;
  Pipeline pipeline_ = Pipeline::Shaders;

  Atlas atlas_;
  std::unordered_map<GlyphKey, GlyphSlot, GlyphKeyHash> glyphs_;
  std::vector<Vertex> batch_;
  base::Color textColor_;
};

// The back-end a context can carry, and why it is not the shader one.
struct ChosenBackend {
  std::shared_ptr<Backend> backend;
  // Empty when the shader back-end draws; else why it does not.
  std::string noShaders;
};

// The shader back-end where gl.best says so and it can be set up; else the fixed-function
// one. A shader back-end that cannot be set up (a shader that does not compile or link,
// an OpenGL error meanwhile) falls back when the context has the fixed-function entry
// points. Fails only when neither back-end can be had, with the reasons of both.
base::Result<ChosenBackend> ChooseBackend(const Functions& gl, int x, int y, int w, int h);

}  // namespace exdraw::gl
