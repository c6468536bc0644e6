#include "internal/widget/widget.h"

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "internal/widget/layout.h"
#include "internal/widget/paint.h"
#include "internal/widget/work_area.h"
#include "pkg/exdraw/exdraw.h"
#include "pkg/windows/display.h"

namespace widget {
namespace {

// How often the placement is checked against the work area while the panel's size
// stays the same: a moved task bar or a new resolution is followed within this time.
constexpr auto kPlacementCheckPeriod = std::chrono::seconds(1);

struct Size {
  int64_t width = 0;
  int64_t height = 0;
};

// Puts the panel at the work area's top-right corner, on a thread of its own: the
// placement waits for a frame, so it never runs on the render thread. The placer owns
// that thread and stops and joins it when it ends; the thread reaches only the state
// below, which it holds itself.
class Placer {
 public:
  // Applies `size` at once on the calling thread, then starts the thread.
  Placer(std::shared_ptr<exdraw::glfw::Glfw> host, Size size)
      : state_(std::make_shared<State>(std::move(host))) {
    state_->place(size);
    thread_ = std::thread([state = state_] { state->run(); });
  }
  // The host's render loop must have ended or go on running frames meanwhile: a
  // placement in progress waits for one (or fails at once once the loop has ended).
  ~Placer() {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->stopping = true;
    }
    state_->wake.notify_one();
    thread_.join();
  }
  Placer(const Placer&) = delete;
  Placer& operator=(const Placer&) = delete;

  // Any thread: the latest request wins; the thread applies it when it is free.
  void Request(Size size) {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->requested = size;
    }
    state_->wake.notify_one();
  }

  // The work area's height at the latest placement: it caps the panel's height.
  int64_t WorkAreaHeight() const { return state_->workAreaHeight.load(); }

 private:
  struct Bounds {
    int64_t x, y, w, h;
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };

  struct State {
    explicit State(std::shared_ptr<exdraw::glfw::Glfw> h) : host(std::move(h)) {}

    void run() {
      for (;;) {
        Size size;
        {
          std::unique_lock<std::mutex> lock(mu);
          wake.wait(lock, [&] { return stopping || requested.has_value(); });
          if (stopping) return;
          size = *requested;
          requested.reset();
        }
        place(size);
      }
    }

    // The work area is read anew each time, so the panel follows a moved task bar or a
    // new resolution. An unchanged placement is applied again only when the window
    // system has moved or resized the window since: another program, a scale change or
    // a restarted shell put it back within a frame or two.
    void place(Size size) {
      const std::optional<windows::Rect> area = workArea.Read();
      workAreaHeight.store(area ? static_cast<int64_t>(area->Bottom) - area->Top : kNoHeightCap);
      const Placement p = PlaceIn(area, size.width);
      const Bounds b{p.x, p.y, size.width, size.height};
      // Read before applying: the report of this very placement then counts as a move,
      // which costs one more (unchanged) placement and never misses a foreign one.
      const uint64_t moves = host->Moves();
      if (applied && *applied == b && moves == appliedMoves) return;
      if (host->Bounds(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w),
                       static_cast<int>(b.h))
              .ok()) {
        applied = b;
        appliedMoves = moves;
      }
    }

    const std::shared_ptr<exdraw::glfw::Glfw> host;
    WorkArea workArea{windows::platform::System()};  // the placing thread's, like applied
    std::mutex mu;
    std::condition_variable wake;
    std::optional<Size> requested;  // under mu
    bool stopping = false;          // under mu
    // The placing thread's (before it starts, the constructor's).
    std::optional<Bounds> applied;
    uint64_t appliedMoves = 0;               // the host's move count when applied was applied
    std::atomic<int64_t> workAreaHeight{0};  // published for the render thread
  };

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace

// Lives as long as its drawing action, which holds it: until the host's WaitClosed has
// joined the render thread and the action queue lets go of its actions.
class Widget {
 public:
  Widget(std::shared_ptr<display::Data> data, int64_t scale)
      : data_(std::move(data)), scale_(scale) {}

  // The font's bytes are read here only: the canvas keeps its own copy.
  base::Error Open(std::span<const uint8_t> font, exdraw::gl::ProgramOptions options) {
    auto opened = exdraw::Window(static_cast<int>(BaseWidth(scale_)),
                                 static_cast<int>(BaseHeight(scale_)), options);
    if (!opened.ok()) return opened.err;
    host_ = std::move(opened.value);
    // Fails only once the render loop has ended, and then the close ends the agent.
    (void)host_->ZOrder(exdraw::glfw::kBottom);
    // Placed before the canvas is taken: the placement makes a fresh one.
    placer_.emplace(host_, Size{BaseWidth(scale_), BaseHeight(scale_)});
    canvas_ = host_->WaitForProgram()->Canvas();
    loadFont(font);
    return {};
  }

  const std::shared_ptr<exdraw::glfw::Glfw>& host() const { return host_; }

  void Register(const std::shared_ptr<Widget>& self) {
    host_->WaitForProgram()->DrawOnlyOnChange([self] { return self->changed(); });
    // As with ZOrder: fails only once the render loop has ended.
    (void)host_->WaitForProgram()->Append(
        [self]() -> std::any {
          self->draw();
          return {};
        },
        exdraw::glfw::Run::EveryFrame);
  }

 private:
  void loadFont(std::span<const uint8_t> font) {
    // A font that does not load leaves the canvas without one: the panel still draws
    // its rectangle, without text.
    if (!canvas_->LoadFont(font).ok()) return;
    canvas_->SetFontSize(FontSizeAt(data_->FontSize, scale_));
  }

  // Render thread, before each frame: the panel needs drawing only when the data or
  // the height it may take changed. The placement is still checked, drawn or not: at
  // once when the window system moved the window or announced a display change (a
  // moved task bar, a new resolution), else at its own pace, a safety net for changes
  // that go unannounced.
  bool changed() {
    if (drawnSize_) {
      const auto now = std::chrono::steady_clock::now();
      const uint64_t moves = host_->Moves();
      const uint64_t displayChanges = host_->DisplayChanges();
      if (moves != seenMoves_ || displayChanges != seenDisplayChanges_ ||
          now - lastPlacementCheck_ >= kPlacementCheckPeriod) {
        seenMoves_ = moves;
        seenDisplayChanges_ = displayChanges;
        lastPlacementCheck_ = now;
        requestPlacement(*drawnSize_);
      }
    }
    return data_->Snapshot() != drawn_ || placer_->WorkAreaHeight() != laidWorkAreaHeight_;
  }

  // Render thread: one frame of the panel, laid out once per snapshot.
  void draw() {
    const std::shared_ptr<const display::Display> shown = data_->Snapshot();
    const int64_t workAreaHeight = placer_->WorkAreaHeight();
    if (shown != drawn_ || !laid_ || workAreaHeight != laidWorkAreaHeight_) {
      laid_ = Lay(*shown, scale_, workAreaHeight);
      drawn_ = shown;
      laidWorkAreaHeight_ = workAreaHeight;
    }
    const Frame& f = *laid_;
    Paint(f, *canvas_);
    if (!drawnSize_ || drawnSize_->width != f.width || drawnSize_->height != f.height) {
      drawnSize_ = Size{f.width, f.height};
      requestPlacement(*drawnSize_);
    }
  }

  void requestPlacement(Size size) { placer_->Request(size); }

  const std::shared_ptr<display::Data> data_;
  const int64_t scale_;
  std::shared_ptr<exdraw::glfw::Glfw> host_;
  std::shared_ptr<exdraw::gl::Canvas> canvas_;  // taken once: it keeps the font

  // Render thread only: what the last frame drew.
  std::shared_ptr<const display::Display> drawn_;
  std::optional<Frame> laid_;
  int64_t laidWorkAreaHeight_ = 0;
  std::optional<Size> drawnSize_;
  uint64_t seenMoves_ = 0;
  uint64_t seenDisplayChanges_ = 0;
  std::chrono::steady_clock::time_point lastPlacementCheck_{};

  // Last, so that it ends first, while the rest is still there.
  std::optional<Placer> placer_;
};

std::shared_ptr<exdraw::glfw::Glfw> HostOf(const Widget& widget) { return widget.host(); }

base::Result<std::shared_ptr<Widget>> DesktopWidget(std::span<const uint8_t> font,
                                                    std::shared_ptr<display::Data> data,
                                                    double fontSize,
                                                    exdraw::gl::ProgramOptions options) {
  const int64_t scale = ScaleFactor(windows::GetSystemDPI());
  data->FontSize = fontSize;
  auto w = std::make_shared<Widget>(std::move(data), scale);
  if (base::Error err = w->Open(font, options)) return err;
  w->Register(w);
  return w;
}

}  // namespace widget
