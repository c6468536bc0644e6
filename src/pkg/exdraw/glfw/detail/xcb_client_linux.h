#pragma once

// One XCB connection of the host's own and the atoms it uses: EWMH window states and the
// window's place in the stacking order. XCB reports a failed request (a window that has
// just gone, say) as an event that is dropped, where Xlib's default handler would end the
// process. Not for use outside the host.

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace exdraw::glfw::platform::detail {

// One XCB connection and the atoms the host uses.
class XcbClient {
 public:
  explicit XcbClient(const std::string& display);
  ~XcbClient();
  XcbClient(const XcbClient&) = delete;
  XcbClient& operator=(const XcbClient&) = delete;

  bool ok() const;

  xcb_atom_t atom(const char* name);

  // Adds or removes one _NET_WM_STATE atom, unless the window already agrees.
  void ensureState(xcb_window_t window, xcb_atom_t state, bool present);

  void stack(xcb_window_t window, uint32_t mode);

  void stackBelow(xcb_window_t window, xcb_window_t sibling);

  // Raises the window unless it stands above the active window.
  void liftAboveActive(xcb_window_t window);

  // Sends what is queued, waits until the server has handled it (so that other
  // clients see the result), and drops the errors of those requests.
  void flush();

 private:
  std::vector<uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type);
  std::vector<xcb_atom_t> windowStates(xcb_window_t window);
  bool windowManagerRuns();
  xcb_window_t activeWindow();
  std::vector<xcb_window_t> children(xcb_window_t window);
  // The root's child that holds the window (a window manager's frame, or the window).
  xcb_window_t topLevel(xcb_window_t window);

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t netWmState_ = XCB_NONE;
  xcb_atom_t netActiveWindow_ = XCB_NONE;
  xcb_atom_t netSupportingWmCheck_ = XCB_NONE;
};

}  // namespace exdraw::glfw::platform::detail
