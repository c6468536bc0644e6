// The action queue and the canvas, on a window and context that the test owns: the
// test thread is the render thread and draws frames itself, so every frame is under
// its control and can be read back before the swap.

#include "pkg/exdraw/glfw/gl/functions.h"
// functions.h before any other GLFW header: it brings in OpenGL's declarations.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "embedded/RobotoRegular.h"
#include "gl_test_support.h"
#include "pixels.h"
#include "pkg/exdraw/glfw/gl/program.h"
#include "pkg/sys/connect.h"

namespace exdraw::gl {
namespace {

using exdraw::testing::Pixels;
using exdraw::testing::Rgba;
using namespace std::chrono_literals;

// A transparent, borderless window whose context is current on the test thread; one
// for all tests, since every new display connection is a chance for Xvfb to reset it.
class TestWindow {
 public:
  static GLFWwindow* Get() {
    if (instance_ == nullptr) instance_ = new TestWindow(420, 135);
    return instance_->window_;
  }
  // Before exit, so that the driver's threads are gone when the leak check runs.
  static void Close() {
    delete instance_;
    instance_ = nullptr;
  }

 private:
  ~TestWindow() {
    if (window_ != nullptr) glfwDestroyWindow(window_);
    glfwTerminate();
  }

  TestWindow(int width, int height) {
    // An X server that resets as its last client leaves drops a connection that arrives
    // just then: the display is tried as often as the program tries it, and only the last
    // failure counts.
    static std::string initError;
    glfwSetErrorCallback([](int code, const char* text) {
      initError = "GLFW error " + std::to_string(code) + ": " + text;
    });
    const bool initialised = sys::RetryConnect([] { return glfwInit() == GLFW_TRUE; });
    glfwSetErrorCallback(
        [](int code, const char* text) { ADD_FAILURE() << "GLFW error " << code << ": " << text; });
    if (!initialised) {
      ADD_FAILURE() << initError;
      return;
    }
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    window_ = glfwCreateWindow(width, height, "", nullptr, nullptr);
    if (window_ == nullptr) return;
    glfwMakeContextCurrent(window_);
    exdraw::testing::PinGlDrivers();
  }

  static inline TestWindow* instance_ = nullptr;
  GLFWwindow* window_ = nullptr;
};

class CloseTestWindowAtExit : public ::testing::Environment {
 public:
  void TearDown() override { TestWindow::Close(); }
};
const auto* const closeTestWindowAtExit =
    ::testing::AddGlobalTestEnvironment(new CloseTestWindowAtExit);

class ProgramTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 135;

  void SetUp() override {
    window_ = TestWindow::Get();
    ASSERT_NE(window_, nullptr) << "no window: is there a display?";
    auto program = Program::New(kWidth, kHeight);
    ASSERT_TRUE(program.ok()) << program.err.message();
    program_ = program.value;
  }
  void TearDown() override {
    if (program_) program_->Close();
  }

  // Appends from another thread while this thread, the render thread, runs frames.
  base::Result<std::any> appendFromOtherThread(glfw::Action action, glfw::Run run) {
    auto pending =
        std::async(std::launch::async, [&] { return program_->Append(std::move(action), run); });
    while (pending.wait_for(1ms) != std::future_status::ready) program_->Frame(window_);
    return pending.get();
  }

  // Draws one frame with the given drawing as its only action and reads it back.
  Pixels drawn(const std::function<void()>& draw) {
    auto result = appendFromOtherThread(
        [draw]() -> std::any {
          draw();
          return Pixels::Read(kWidth, kHeight);
        },
        glfw::Run::Once);
    EXPECT_TRUE(result.ok()) << result.err;
    return result.ok() ? std::any_cast<Pixels>(result.value) : Pixels{};
  }

  GLFWwindow* window_ = nullptr;
  std::shared_ptr<Program> program_;
};

// --- the queue -----------------------------------------------------------------

TEST_F(ProgramTest, OnceActionRunsOnceReturnsItsResultAndLeavesNothing) {
  std::atomic<int> runs{0};
  auto result = appendFromOtherThread(
      [&]() -> std::any {
        ++runs;
        return std::string("answer");
      },
      glfw::Run::Once);
  ASSERT_TRUE(result.ok()) << result.err;
  EXPECT_EQ(std::any_cast<std::string>(result.value), "answer");
  EXPECT_EQ(program_->ActionCount(), 0u);
  for (int i = 0; i < 3; ++i) program_->Frame(window_);
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(ProgramTest, PersistentActionReturnsItsFirstResultAndRunsInEveryFrame) {
  std::atomic<int> runs{0};
  auto result = appendFromOtherThread([&]() -> std::any { return ++runs; }, glfw::Run::EveryFrame);
  ASSERT_TRUE(result.ok()) << result.err;
  const int first = runs.load();
  EXPECT_EQ(std::any_cast<int>(result.value), 1);
  for (int i = 0; i < 3; ++i) program_->Frame(window_);
  EXPECT_EQ(runs.load(), first + 3);
  EXPECT_EQ(program_->ActionCount(), 1u);
}

TEST_F(ProgramTest, WithAChangeCheckOnlyChangesAndOnceActionsDrawAFrame) {
  bool changed = false;
  int checks = 0;
  program_->DrawOnlyOnChange([&] {
    ++checks;
    return changed;
  });
  std::atomic<int> runs{0};
  ASSERT_TRUE(
      appendFromOtherThread([&]() -> std::any { return ++runs; }, glfw::Run::EveryFrame).ok());
  const int registered = runs.load();  // a new registration draws even without a change
  for (int i = 0; i < 3; ++i) program_->Frame(window_);
  EXPECT_EQ(runs.load(), registered);
  changed = true;
  program_->Frame(window_);
  EXPECT_EQ(runs.load(), registered + 1);
  changed = false;
  program_->RepaintRequested();  // the window system lost the contents: one frame draws
  for (int i = 0; i < 3; ++i) program_->Frame(window_);
  EXPECT_EQ(runs.load(), registered + 2);
  ASSERT_TRUE(appendFromOtherThread([]() -> std::any { return 0; }, glfw::Run::Once).ok());
  // The once-action's frame ran the panel too, and so do the next three: the window may
  // have been moved or resized after it.
  for (int i = 0; i < 10; ++i) program_->Frame(window_);
  EXPECT_EQ(runs.load(), registered + 3 + 3);
  EXPECT_GT(checks, 5);  // asked before every frame, drawn or not
}

TEST_F(ProgramTest, TwoRegistrationsOfOneCallableBothRunInEachFrame) {
  std::atomic<int> runs{0};
  const glfw::Action count = [&]() -> std::any { return ++runs; };
  ASSERT_TRUE(appendFromOtherThread(count, glfw::Run::EveryFrame).ok());
  ASSERT_TRUE(appendFromOtherThread(count, glfw::Run::EveryFrame).ok());
  EXPECT_EQ(program_->ActionCount(), 2u);
  const int before = runs.load();
  program_->Frame(window_);
  EXPECT_EQ(runs.load(), before + 2);
}

TEST_F(ProgramTest, AppendOnTheRenderThreadFailsInsteadOfWaitingForEver) {
  auto direct = program_->Append([]() -> std::any { return 1; }, glfw::Run::Once);
  EXPECT_FALSE(direct.ok());
  EXPECT_NE(direct.err.message().find("render thread"), std::string::npos) << direct.err;

  // From inside an action, which runs on the render thread.
  auto nested = appendFromOtherThread(
      [this]() -> std::any {
        return program_->Append([]() -> std::any { return 1; }, glfw::Run::Once).err.message();
      },
      glfw::Run::Once);
  ASSERT_TRUE(nested.ok()) << nested.err;
  EXPECT_NE(std::any_cast<std::string>(nested.value).find("render thread"), std::string::npos);
  EXPECT_EQ(program_->ActionCount(), 0u);
}

TEST_F(ProgramTest, CloseReleasesWaitersAndFailsLaterAppends) {
  auto waiting = std::async(std::launch::async, [&] {
    return program_->Append([]() -> std::any { return 1; }, glfw::Run::Once);
  });
  while (program_->ActionCount() == 0) std::this_thread::sleep_for(1ms);
  program_->Close();  // no frame will run it
  auto result = waiting.get();
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(program_->ActionCount(), 0u);
  auto later = std::async(std::launch::async, [&] {
    return program_->Append([]() -> std::any { return 1; }, glfw::Run::Once);
  });
  EXPECT_FALSE(later.get().ok());
}

TEST(ProgramStart, NoCurrentContextIsLoggedAndReturned) {
  ::testing::internal::CaptureStderr();
  // A thread of its own has no context current, whatever this one has.
  base::Result<std::shared_ptr<Program>> program = base::Error::New("not run");
  std::thread([&] { program = Program::New(10, 10); }).join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(program.ok());
  EXPECT_EQ(program.err.message(), "no OpenGL context is current on this thread");
  EXPECT_NE(log.find(" failed to initialize gl package: no OpenGL context is current on this "
                     "thread\n"),
            std::string::npos)
      << log;
}

// --- the canvas ----------------------------------------------------------------

TEST_F(ProgramTest, FrameWithoutDrawingIsFullyTransparent) {
  const Pixels frame = drawn([] {});
  EXPECT_TRUE(frame.AllTransparent());
}

TEST_F(ProgramTest, RectanglesBlendSourceOverWithStraightAlpha) {
  auto canvas = program_->Canvas();
  const Pixels frame = drawn([&] {
    canvas->SetFillColor({255, 255, 255, 100});
    canvas->FillRect(0, 0, kWidth, kHeight);
    canvas->SetFillColor({10, 200, 30, 255});
    canvas->FillRect(10, 10, 20, 20);
    canvas->SetFillColor({255, 0, 0, 128});
    canvas->FillRect(100, 10, 20, 20);
  });
  // White at 100/255 over transparent black: the framebuffer holds it premultiplied.
  EXPECT_EQ(frame.At(0, 0), (Rgba{100, 100, 100, 100}));
  EXPECT_EQ(frame.At(kWidth - 1, kHeight - 1), (Rgba{100, 100, 100, 100}));
  // Opaque paint replaces what is below.
  EXPECT_EQ(frame.At(15, 15), (Rgba{10, 200, 30, 255}));
  EXPECT_EQ(frame.At(30, 30), (Rgba{100, 100, 100, 100})) << "right and bottom edges are open";
  // Red at 128/255 over the white: r = 255*a + 100*(1-a), a' = a + 100/255*(1-a).
  const Rgba over = frame.At(110, 20);
  EXPECT_NEAR(over.r, 178, 1);
  EXPECT_NEAR(over.g, 50, 1);
  EXPECT_NEAR(over.b, 50, 1);
  EXPECT_NEAR(over.a, 178, 1);
}

TEST_F(ProgramTest, TextSitsOnItsBaselineFromItsLeftEdge) {
  auto canvas = program_->Canvas();
  ASSERT_FALSE(canvas->LoadFont(embedded::RobotoRegular()));
  canvas->SetFontSize(18);
  canvas->SetFillColor({255, 255, 255, 255});
  const Pixels frame = drawn([&] { canvas->FillText("Имя компьютера: Hg|", {12, 30}); });

  const auto& font = *canvas->CurrentFont();
  const exdraw::testing::Box lit = frame.Lit();
  ASSERT_FALSE(lit.empty);
  EXPECT_GE(lit.minY, 30 - std::ceil(font.Ascent(18)) - 1);
  EXPECT_LE(lit.maxY, 30 + std::ceil(font.Descent(18)) + 1);
  EXPECT_LT(lit.minY, 30 - 10) << "capitals reach well above the baseline";
  EXPECT_GT(lit.maxY, 30 + 2) << "the g descends below the baseline";
  EXPECT_GE(lit.minX, 12);
  EXPECT_LE(lit.minX, 15);
  EXPECT_NEAR(lit.maxX, 12 + canvas->MeasureText("Имя компьютера: Hg|"), 3);
}

TEST_F(ProgramTest, CharactersWithoutGlyphTakeNoSpaceAndKerningApplies) {
  auto canvas = program_->Canvas();
  ASSERT_FALSE(canvas->LoadFont(embedded::RobotoRegular()));
  canvas->SetFontSize(18);
  const Pixels plain = drawn([&] { canvas->FillText("AB", {12, 30}); });
  const Pixels gapped = drawn([&] { canvas->FillText("A\u4e2d\ue000B", {12, 30}); });
  EXPECT_FALSE(plain.AllTransparent());
  EXPECT_TRUE(plain == gapped) << "a missing glyph moved the text";
  EXPECT_DOUBLE_EQ(canvas->MeasureText("A\u4e2dB"), canvas->MeasureText("AB"));

  EXPECT_LT(canvas->MeasureText("AV"), canvas->MeasureText("A") + canvas->MeasureText("V"))
      << "no kerning between A and V";
}

TEST_F(ProgramTest, CanvasTakenBeforeCanvasBoundsKeepsItsState) {
  auto before = program_->Canvas();
  ASSERT_FALSE(before->LoadFont(embedded::RobotoRegular()));
  before->SetFontSize(18);
  before->SetFillColor({200, 0, 0, 255});

  // The window's screen position goes in as x and y; the drawing does not move.
  ASSERT_TRUE(appendFromOtherThread(
                  [this]() -> std::any {
                    program_->CanvasBounds(1500, 0, kWidth, kHeight);
                    return {};
                  },
                  glfw::Run::Once)
                  .ok());
  auto after = program_->Canvas();
  ASSERT_NE(after, before);
  EXPECT_EQ(after->CurrentFont(), nullptr);
  EXPECT_EQ(after->FillColor(), (base::Color{0, 0, 0, 255}));

  const Pixels fresh = drawn([&] { after->FillText("Hg", {12, 30}); });
  EXPECT_TRUE(fresh.AllTransparent()) << "a fresh canvas has no font";

  const Pixels kept = drawn([&] {
    before->FillText("Hg", {12, 30});
    before->FillRect(0, 0, 1, 1);
  });
  EXPECT_EQ(kept.At(0, 0), (Rgba{200, 0, 0, 255})) << "canvas (0, 0) is the window's top left";
  const exdraw::testing::Box text = kept.Lit();
  EXPECT_GT(text.maxX, 12);
  EXPECT_GT(text.maxY, 30);
}

TEST_F(ProgramTest, DrawingIsClippedToTheBoundsAndTextDoesNotWrap) {
  ASSERT_TRUE(appendFromOtherThread(
                  [this]() -> std::any {
                    program_->CanvasBounds(0, 0, 60, 40);
                    return {};
                  },
                  glfw::Run::Once)
                  .ok());
  auto canvas = program_->Canvas();
  const Pixels rect = drawn([&] { canvas->FillRect(-20, -20, 1000, 1000); });
  const exdraw::testing::Box box = rect.Lit();
  ASSERT_FALSE(box.empty);
  EXPECT_EQ(box.minX, 0);
  EXPECT_EQ(box.minY, 0);
  EXPECT_EQ(box.maxX, 59);
  EXPECT_EQ(box.maxY, 39);

  ASSERT_FALSE(canvas->LoadFont(embedded::RobotoRegular()));
  canvas->SetFontSize(18);
  const Pixels text = drawn([&] { canvas->FillText("WWWWWWWWWWWWWWWW", {12, 30}); });
  const exdraw::testing::Box lit = text.Lit();
  ASSERT_FALSE(lit.empty);
  EXPECT_EQ(lit.maxX, 59) << "the text runs to the edge and is cut there";
  EXPECT_LE(lit.maxY, 39);
  EXPECT_GT(lit.minY, 10) << "nothing wrapped onto another line";
}

// A line longer than the panel costs what fits in the panel: the glyphs past the right
// edge are neither laid out nor rasterised into the atlas, and the vertex batch of an
// unusually large text is given back.
TEST_F(ProgramTest, GlyphsPastTheRightEdgeAreNotUploadedAndTheBatchShrinksBack) {
  auto functions = LoadFunctions();
  ASSERT_TRUE(functions.ok()) << functions.err;
  auto backend = Backend::New(functions.value, 0, 0, kWidth, kHeight);
  ASSERT_TRUE(backend.ok()) << backend.err;
  auto font = Font::Load(embedded::RobotoRegular());
  ASSERT_TRUE(font.ok()) << font.err;
  const base::Color black{0, 0, 0, 255};

  const std::string edge(100, 'x');  // reaches past the right edge
  backend.value->FillText(black, *font.value, 18, edge, {12, 30});
  const size_t cached = backend.value->CachedGlyphs();
  const size_t usual = backend.value->BatchCapacity();
  ASSERT_GT(cached, 0u);

  // Other letters past the edge, then a megabyte more: nothing new in the atlas.
  const std::string longer = edge + "QWERTYUIOPASDFGHJKLZ" + std::string(1 << 20, 'y');
  backend.value->FillText(black, *font.value, 18, longer, {12, 60});
  EXPECT_EQ(backend.value->CachedGlyphs(), cached);

  // A megabyte of a mark that takes no space never reaches the edge; the characters
  // looked at are bounded by the width, and the batch they filled is given back.
  std::string marks;
  for (int i = 0; i < (1 << 19); ++i) marks += "\xCC\x81";  // U+0301
  ASSERT_GT(font.value->Layout("\xCC\x81", 18).glyphs.size(), 0u) << "the font has the mark";
  backend.value->FillText(black, *font.value, 18, marks, {12, 90});
  EXPECT_LE(backend.value->BatchCapacity(), usual);
  backend.value->Release();
}

// --- the two back-ends ---------------------------------------------------------

// A panel's frame, drawn on a canvas: a translucent background, a bar, text lines
// at the panel's sizes, one of them cut at the right edge.
void drawPanel(Canvas& canvas) {
  canvas.SetFillColor({32, 48, 96, 200});
  canvas.FillRect(0, 0, 420, 135);
  canvas.SetFillColor({255, 200, 0, 255});
  canvas.FillRect(10, 10, 400, 4);
  ASSERT_FALSE(canvas.LoadFont(embedded::RobotoRegular()));
  canvas.SetFillColor({255, 255, 255, 255});
  canvas.SetFontSize(18);
  canvas.FillText("WS-0042  10.1.2.3", {12, 40});
  canvas.SetFillColor({200, 230, 255, 160});
  canvas.SetFontSize(14.5);
  canvas.FillText("Support: +1 555 0100, a line that runs past the right edge of it all", {12, 70});
  canvas.FillText("jkl gyq, AVAW", {12.3, 100.6});
}

// The fixed-function back-end shows what the shader back-end shows: the same pixels
// in the rectangles, and text that differs at most by antialiasing at its edges.
TEST_F(ProgramTest, TheFixedFunctionBackEndDrawsWhatTheShaderBackEndDraws) {
  auto functions = LoadFunctions();
  ASSERT_TRUE(functions.ok()) << functions.err;
  if (functions.value.best != Pipeline::Shaders) GTEST_SKIP() << "no shaders in this context";
  const auto render = [&](Pipeline pipeline) {
    Functions gl = functions.value;
    gl.best = pipeline;
    auto backend = Backend::New(gl, 0, 0, kWidth, kHeight);
    EXPECT_TRUE(backend.ok()) << backend.err;
    if (!backend.ok()) return Pixels{};
    EXPECT_EQ(backend.value->pipeline(), pipeline);
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(window_, &fbWidth, &fbHeight);
    backend.value->SetFramebufferHeight(fbHeight);
    backend.value->SetBounds(0, 0, kWidth, kHeight);
    backend.value->ClearFrame();
    Canvas canvas(backend.value);
    drawPanel(canvas);
    Pixels pixels = Pixels::Read(kWidth, kHeight);
    backend.value->Release();
    return pixels;
  };
  const Pixels shaders = render(Pipeline::Shaders);
  const Pixels fixed = render(Pipeline::FixedFunction);
  ASSERT_EQ(fixed.width(), shaders.width());

  // Rectangles and the panel's background: exactly the same.
  for (auto [x, y] : {std::pair{0, 0}, {419, 134}, {5, 120}, {200, 12}, {409, 10}}) {
    EXPECT_EQ(fixed.At(x, y), shaders.At(x, y)) << x << "," << y;
  }
  EXPECT_EQ(shaders.At(5, 120), (Rgba{25, 38, 75, 200})) << "premultiplied, as before";
  int differing = 0, largest = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgba a = shaders.At(x, y), b = fixed.At(x, y);
      const int diff = std::max(
          {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
      if (diff > 0) ++differing;
      largest = std::max(largest, diff);
    }
  }
  // Measured on Mesa's llvmpipe: see the test's output. Text edges may round
  // differently; anything more is a different picture.
  std::printf("pixels differing: %d of %d, largest channel difference %d\n", differing,
              kWidth * kHeight, largest);
  EXPECT_LE(differing, kWidth * kHeight / 100);
  EXPECT_LE(largest, 16);
}

// Stand-ins for a driver whose shader path fails in one place; everything else goes to
// the context's own entry points.
namespace failing {

Functions real;

void APIENTRY shaderNotCompiled(GLuint shader, GLenum name, GLint* value) {
  real.GetShaderiv(shader, name, value);
  if (name == GL_COMPILE_STATUS) *value = GL_FALSE;
}
void APIENTRY compileLog(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
  std::snprintf(log, static_cast<size_t>(size), "0:1(1): error: syntax error\n");
  if (length != nullptr) *length = static_cast<GLsizei>(std::strlen(log));
}
void APIENTRY programNotLinked(GLuint program, GLenum name, GLint* value) {
  real.GetProgramiv(program, name, value);
  if (name == GL_LINK_STATUS) *value = GL_FALSE;
}
void APIENTRY linkLog(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
  std::snprintf(log, static_cast<size_t>(size), "error: vertex shader lacks `main'\n");
  if (length != nullptr) *length = static_cast<GLsizei>(std::strlen(log));
}
// A real OpenGL error, raised by the driver while the buffer is made.
void APIENTRY buffersWithAnError(GLsizei n, GLuint* buffers) {
  real.GenBuffers(n, buffers);
  real.BindBuffer(0x1234, 0);  // no such target: GL_INVALID_ENUM
}
void APIENTRY noTextures(GLsizei n, GLuint* textures) {
  for (GLsizei i = 0; i < n; ++i) textures[i] = 0;
}

}  // namespace failing

// A shader back-end that does not set up gives way to the fixed-function one, which then
// draws, and the reason is kept for the log; only a context with neither fails.
TEST_F(ProgramTest, AShaderBackEndThatDoesNotSetUpFallsBackToTheFixedFunctionOne) {
  auto functions = LoadFunctions();
  ASSERT_TRUE(functions.ok()) << functions.err;
  if (functions.value.best != Pipeline::Shaders) GTEST_SKIP() << "no shaders in this context";
  failing::real = functions.value;
  struct Case {
    const char* name;
    std::function<void(Functions&)> fault;
    // The chosen back-end and why there are no shaders, or else the error's parts.
    std::optional<Pipeline> pipeline;
    std::vector<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"nothing fails", [](Functions&) {}, Pipeline::Shaders, {}},
      {"the vertex shader does not compile",
       [](Functions& gl) {
         gl.GetShaderiv = failing::shaderNotCompiled;
         gl.GetShaderInfoLog = failing::compileLog;
       },
       Pipeline::FixedFunction,
       {"vertex shader: 0:1(1): error: syntax error"}},
      {"the program does not link",
       [](Functions& gl) {
         gl.GetProgramiv = failing::programNotLinked;
         gl.GetProgramInfoLog = failing::linkLog;
       },
       Pipeline::FixedFunction,
       {"shader program: error: vertex shader lacks `main'"}},
      {"an OpenGL error while it is set up",
       [](Functions& gl) { gl.GenBuffers = failing::buffersWithAnError; },
       Pipeline::FixedFunction,
       {"OpenGL error 0x0500 while the shaders were set up"}},
      {"no fixed-function entry points to fall back on",
       [](Functions& gl) {
         gl.GetProgramiv = failing::programNotLinked;
         gl.GetProgramInfoLog = failing::linkLog;
         gl.fixedFunction = false;
       },
       std::nullopt,
       {"shader program: error: vertex shader lacks `main'", "no fixed-function OpenGL either"}},
      {"the fixed-function back-end fails too",
       [](Functions& gl) {
         gl.GetShaderiv = failing::shaderNotCompiled;
         gl.GetShaderInfoLog = failing::compileLog;
         gl.GenTextures = failing::noTextures;
       },
       std::nullopt,
       {"vertex shader: 0:1(1): error: syntax error",
        "fixed-function back-end: no texture objects"}},
  };
  int fbWidth = 0, fbHeight = 0;
  glfwGetFramebufferSize(window_, &fbWidth, &fbHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Functions gl = functions.value;
    c.fault(gl);
    auto chosen = ChooseBackend(gl, 0, 0, kWidth, kHeight);
    if (!c.pipeline) {
      ASSERT_FALSE(chosen.ok());
      for (const std::string& part : c.reason) {
        EXPECT_NE(chosen.err.message().find(part), std::string::npos) << chosen.err;
      }
      continue;
    }
    ASSERT_TRUE(chosen.ok()) << chosen.err;
    const std::shared_ptr<Backend>& backend = chosen.value.backend;
    EXPECT_EQ(backend->pipeline(), *c.pipeline);
    EXPECT_EQ(chosen.value.noShaders, c.reason.empty() ? "" : c.reason.front());
    // It draws, whatever the failed attempt left behind.
    backend->SetFramebufferHeight(fbHeight);
    backend->ClearFrame();
    backend->FillRect({32, 48, 96, 200}, 0, 0, kWidth, kHeight);
    const Pixels pixels = Pixels::Read(kWidth, kHeight);
    EXPECT_EQ(pixels.At(5, 120), (Rgba{25, 38, 75, 200}));
    backend->Release();
  }
}

// Without an alpha channel (Windows' GDI renderer may offer none) the panel is drawn
// in its colours at full opacity: neither darkened by its alpha nor left out.
TEST_F(ProgramTest, WithoutAnAlphaChannelColoursAreDrawnOpaque) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_FALSE);
  glfwWindowHint(GLFW_ALPHA_BITS, 0);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
  GLFWwindow* opaque = glfwCreateWindow(kWidth, kHeight, "", nullptr, nullptr);
  ASSERT_NE(opaque, nullptr);
  glfwMakeContextCurrent(opaque);
  GLint alphaBits = -1;
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  std::shared_ptr<Program> program;
  Pixels pixels;
  if (alphaBits == 0) {
    program = Program::New(kWidth, kHeight).value;
    ASSERT_NE(program, nullptr);
    program->Draw(opaque);  // a cleared frame
    program->Canvas()->SetFillColor({200, 100, 50, 128});
    program->Canvas()->FillRect(0, 0, kWidth, 60);
    EXPECT_FALSE(program->Canvas()->LoadFont(embedded::RobotoRegular()));
    program->Canvas()->SetFillColor({255, 255, 255, 100});
    program->Canvas()->SetFontSize(40);
    program->Canvas()->FillText("WWW", {10, 50});
    pixels = Pixels::Read(kWidth, kHeight);
    program->Close();
  }
  glfwDestroyWindow(opaque);
  glfwMakeContextCurrent(window_);
  ASSERT_EQ(alphaBits, 0) << "the display offers no visual without alpha";

  const Rgba background = pixels.At(kWidth - 5, 5);
  EXPECT_EQ((Rgba{background.r, background.g, background.b, 0}), (Rgba{200, 100, 50, 0}));
  // The text's inner pixels: its colour at full strength.
  bool white = false;
  for (int x = 10; x < 120 && !white; ++x) {
    const Rgba p = pixels.At(x, 30);
    white = p.r == 255 && p.g == 255 && p.b == 255;
  }
  EXPECT_TRUE(white) << "text in its colour, not blended by its alpha";
}

// --- fonts ---------------------------------------------------------------------

TEST(Font, ABoundedLayoutStopsAtTheWidth) {
  auto font = Font::Load(embedded::RobotoRegular());
  ASSERT_TRUE(font.ok()) << font.err;
  const double width = 200;
  const TextLayout whole = font.value->Layout(std::string(100, 'x'), 18);
  const TextLayout cut = font.value->Layout(std::string(1 << 20, 'x'), 18, width);
  size_t inside = 0;
  while (inside < whole.glyphs.size() && whole.glyphs[inside].x < width) ++inside;
  ASSERT_LT(inside, whole.glyphs.size()) << "the test text must reach past the width";
  EXPECT_EQ(cut.glyphs.size(), inside);

  std::string marks;
  for (int i = 0; i < (1 << 19); ++i) marks += "\xCC\x81";
  const TextLayout zero = font.value->Layout(marks, 18, width);
  EXPECT_LE(zero.glyphs.size(), static_cast<size_t>(width * Font::kCharactersPerPixel));
  EXPECT_EQ(font.value->Layout(marks, 18).glyphs.size(), size_t{1} << 19) << "unbounded: all";
}

TEST(Font, RejectsDataThatIsNotAUsableFont) {
  const auto roboto = embedded::RobotoRegular();
  const std::string text = "this is not a font at all";
  struct Case {
    const char* name;
    std::span<const uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"text", {reinterpret_cast<const uint8_t*>(text.data()), text.size()}},
      {"directory only", roboto.first(200)},
      {"cut in the middle", roboto.first(roboto.size() / 2)},
  };
  for (const Case& c : cases) EXPECT_FALSE(Font::Load(c.bytes).ok()) << c.name;
  EXPECT_TRUE(Font::Load(roboto).ok());
}

}  // namespace
}  // namespace exdraw::gl
