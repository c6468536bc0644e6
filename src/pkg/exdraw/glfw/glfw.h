#pragma once

// The overlay window host: a borderless, transparent, click-through GLFW window with
// an OpenGL context, owned by one render thread that redraws it in a loop, and held
// at a chosen place in the stacking order by a keeper that re-applies it every second.
//
// The render thread makes every GLFW, OpenGL and canvas call. Other threads use the
// methods below, which hand work to the render thread through the action queue.
// Frames are paced by the render loop's own timer at swap interval x refresh period,
// so drivers that ignore the swap interval (software GL, remote sessions) do not spin.
//
// Linux equivalents of the Win32 window styles: an empty input shape (clicks pass
// through), skip-taskbar and skip-pager states, and the keep-below state while the
// stacking target is the bottom.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pkg/base/result.h"
#include "pkg/exdraw/glfw/gl/program.h"
#include "pkg/exdraw/glfw/gl/program_interface.h"
#include "pkg/exdraw/glfw/glfw_platform.h"

struct GLFWwindow;

namespace exdraw::glfw {

// Stacking targets for ZOrder, with their Win32 values (HWND_TOP and so on), or the
// handle of a window to stand directly below.
inline constexpr intptr_t kTop = 0;
inline constexpr intptr_t kBottom = 1;
inline constexpr intptr_t kTopmost = -1;
inline constexpr intptr_t kNoTopmost = -2;
// The host's own mode: lift the window whenever it is not above the foreground window.
inline constexpr intptr_t kAboveForeground = -3;

// The native handle after teardown (the value of HWND_MESSAGE): names no window.
inline constexpr uintptr_t kNoWindow = static_cast<uintptr_t>(-3);

// Each swap waits for this many screen refreshes: about three frames a second.
inline constexpr int kSwapInterval = 20;

// The frame timer's period: swapInterval refresh periods, each one second divided by
// the refresh rate in whole nanoseconds. A rate of 0 or less counts as 60 Hz.
std::chrono::nanoseconds FramePeriod(int refreshRate, int swapInterval);

// What the keeper thread needs; shared with it so that it can outlive a teardown.
struct KeeperState;

// The host owns its render thread: Open starts it, WaitClosed or the host's end joins
// it. The thread reaches the host through a plain pointer, which the join keeps valid.
class Glfw {
 public:
  // Starts the render thread, which initialises GLFW, creates the window of the given
  // size with its OpenGL context and the z-order keeper, builds the action queue and
  // then redraws the window until it is asked to close. Returns once the action queue
  // exists. A start-up failure (GLFW, the window and its context, the canvas) is logged
  // in its own line ("failed to create window: ..." and the like), undone (GLFW is
  // terminated, the render thread ended) and returned: the process may go on without a
  // window and open one later. One host per process at a time: a second while one's
  // render thread runs is fatal.
  static base::Result<std::shared_ptr<Glfw>> Open(int width, int height,
                                                  gl::ProgramOptions options = {});
  // Ends the render loop if it still runs and joins the render thread. The host's last
  // owner must not be on the render thread (an action that holds its own host).
  ~Glfw();
  Glfw(const Glfw&) = delete;
  Glfw& operator=(const Glfw&) = delete;

  // The action queue; empty until the render thread has built it.
  std::shared_ptr<glfw::Program> Program() const;
  // Blocks until the render thread has built the action queue, and returns it.
  std::shared_ptr<glfw::Program> WaitForProgram() const;

  // Puts the window's content area at (x, y) on the screen with size w x h, and the
  // canvas over it, in one once-action; returns after a frame has run it.
  // Not on the render thread.
  base::Error Bounds(int x, int y, int w, int h);
  // Turns the window's always-on-top attribute off, then keeps the window at `target`
  // in the stacking order from the keeper's next tick on. Not on the render thread.
  base::Error ZOrder(intptr_t target);

  // The native window (HWND or X11 window id): 0 before the window exists, kNoWindow
  // after teardown.
  uintptr_t NativeHandle() const;
  // Blocks until a close request has ended the render loop, teardown has run and the
  // render thread has been joined; then the action queue lets go of its actions, and
  // whatever they hold (a widget, say) may end. Not on the render thread.
  void WaitClosed() const;
  // How many moves and resizes of the window the window system has reported, ours
  // included; it changes when anything else moves the window.
  uint64_t Moves() const;
  // How many display changes the window system has announced: a changed work area or
  // screen configuration, or a restarted shell (after which the keeper also puts the
  // window back at its place in the stacking order at once).
  uint64_t DisplayChanges() const;

 private:
  Glfw();
  void runRenderThread(int width, int height, gl::ProgramOptions options);
  base::Error createWindow(int width, int height);
  void destroyWindow();
  void mousePassthrough();
  void insertAfterByInterval();
  void render();
  void repaintRequested();
  void teardown();
  void publish(std::shared_ptr<gl::Program> program);
  void displayEvent(platform::DisplayEvent event);
  void stopKeeper(bool onRenderThread);

  std::shared_ptr<KeeperState> keeper_;  // hwnd, zOrder, the window system
  std::thread keeperThread_;             // joined before GLFW terminates
  std::atomic<bool> keeperEnded_{false};
  std::atomic<uint64_t> moves_{0};                        // counted by the GLFW callbacks
  std::atomic<uint64_t> displayChanges_{0};               // counted by the display watch
  std::unique_ptr<platform::DisplayWatch> displayWatch_;  // render thread only
  std::chrono::nanoseconds refreshRatePeriod_{0};         // the frame timer's period
  GLFWwindow* window_ = nullptr;                          // render thread only
  std::atomic<bool> endRequested_{false};                 // by the host's end

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::shared_ptr<gl::Program> program_;  // set once, last before the loop
  base::Error startFailed_;               // set instead when the start-up failed
  bool closed_ = false;
  // Joined by the first WaitClosed, else by the host's end; a process that exits right
  // after WaitClosed must not race a thread that is still ending.
  mutable std::mutex joinMu_;
  mutable std::thread renderThread_;
};

}  // namespace exdraw::glfw
