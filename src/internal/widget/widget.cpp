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

}  // namespace

// Lives as long as its drawing action, which holds it.
class Widget {
 public:
  Widget(std::shared_ptr<app::Data> data, int64_t scale) : data_(std::move(data)), scale_(scale) {}

  void Open() {
    host_ =
        exdraw::Window(static_cast<int>(BaseWidth(scale_)), static_cast<int>(BaseHeight(scale_)));
    (void)host_->ZOrder(exdraw::glfw::kBottom);
    place({BaseWidth(scale_), BaseHeight(scale_)});
    canvas_ = host_->WaitForProgram()->Canvas();
    loadFont();
    placer_ = std::thread([this] { placeLatest(); });
    placer_.detach();
  }

  const std::shared_ptr<exdraw::glfw::Glfw>& host() const { return host_; }

  void Register(const std::shared_ptr<Widget>& self) {
    host_->WaitForProgram()->DrawOnlyOnChange([self] { return self->changed(); });
    (void)host_->WaitForProgram()->Append(
        [self]() -> std::any {
          self->draw();
          return {};
        },
        exdraw::glfw::Run::EveryFrame);
  }

 private:
  void loadFont() {
    // A font that does not load leaves the canvas without one: the panel still draws
    // its rectangle, without text.
    if (!canvas_->LoadFont(data_->FontBytes).ok()) return;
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
    return data_->Snapshot() != drawn_ || workAreaHeight_.load() != laidWorkAreaHeight_;
  }

  // Render thread: one frame of the panel, laid out once per snapshot.
  void draw() {
    const std::shared_ptr<const app::Display> shown = data_->Snapshot();
    const int64_t workAreaHeight = workAreaHeight_.load();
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

  void requestPlacement(Size size) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requested_ = size;
    }
    wake_.notify_one();
  }

  // The placing worker: applies the latest requested size, never from the render
  // thread, which the placement waits for.
  void placeLatest() {
    for (;;) {
      Size size;
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return requested_.has_value(); });
        size = *requested_;
        requested_.reset();
      }
      place(size);
    }
  }

  // The work area is read anew each time, so the panel follows a moved task bar or a
  // new resolution. An unchanged placement is applied again only when the window
  // system has moved or resized the window since: another program, a scale change or
  // a restarted shell put it back within a frame or two.
  void place(Size size) {
    const windows::MonitorInfo mi = windows::GetMonitorInfo(0);
    workAreaHeight_.store(static_cast<int64_t>(mi.WorkArea.Bottom) - mi.WorkArea.Top);
    const Placement p = TopRight(mi.WorkArea.Right, mi.WorkArea.Top, size.width);
    const Bounds b{p.x, p.y, size.width, size.height};
    // Read before applying: the report of this very placement then counts as a move,
    // which costs one more (unchanged) placement and never misses a foreign one.
    const uint64_t moves = host_->Moves();
    if (applied_ && *applied_ == b && moves == appliedMoves_) return;
    if (host_
            ->Bounds(static_cast<int>(b.x), static_cast<int>(b.y), static_cast<int>(b.w),
                     static_cast<int>(b.h))
            .ok()) {
      applied_ = b;
      appliedMoves_ = moves;
    }
  }

  struct Bounds {
    int64_t x, y, w, h;
    friend bool operator==(const Bounds&, const Bounds&) = default;
  };

  const std::shared_ptr<app::Data> data_;
  const int64_t scale_;
  std::shared_ptr<exdraw::glfw::Glfw> host_;
  std::shared_ptr<exdraw::gl::Canvas> canvas_;  // taken once: it keeps the font

  // Render thread only: what the last frame drew.
  std::shared_ptr<const app::Display> drawn_;
  std::optional<Frame> laid_;
  int64_t laidWorkAreaHeight_ = 0;
  std::optional<Size> drawnSize_;
  uint64_t seenMoves_ = 0;
  uint64_t seenDisplayChanges_ = 0;
  std::chrono::steady_clock::time_point lastPlacementCheck_{};

  std::mutex mu_;
  std::condition_variable wake_;
  std::optional<Size> requested_;
  std::optional<Bounds> applied_;           // the placing worker's (or, before it, Open's)
  uint64_t appliedMoves_ = 0;               // the host's move count when applied_ was applied
  std::atomic<int64_t> workAreaHeight_{0};  // caps the panel's height
  std::thread placer_;
};

std::shared_ptr<exdraw::glfw::Glfw> HostOf(const Widget& widget) { return widget.host(); }

std::shared_ptr<Widget> DesktopWidget(std::span<const uint8_t> font,
                                      std::shared_ptr<app::Data> data, double fontSize) {
  const int64_t scale = ScaleFactor(windows::GetSystemDPI());
  data->FontBytes.assign(font.begin(), font.end());
  data->FontSize = fontSize;
  auto w = std::make_shared<Widget>(std::move(data), scale);
  w->Open();
  w->Register(w);
  return w;
}

}  // namespace widget
