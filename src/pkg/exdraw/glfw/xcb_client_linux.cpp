// Window-manager hints go through EWMH: a client message to the root window when a
// window manager runs, otherwise the property is edited directly.

#include "pkg/exdraw/glfw/detail/xcb_client_linux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pkg/sys/connect.h"

namespace exdraw::glfw::platform::detail {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

constexpr uint32_t kStateRemove = 0;  // _NET_WM_STATE_REMOVE
constexpr uint32_t kStateAdd = 1;     // _NET_WM_STATE_ADD
constexpr uint32_t kSourceApplication = 1;

}  // namespace

XcbClient::XcbClient(const std::string& display) {
  int screen = 0;
  const bool connected = sys::RetryConnect([&] {
    // Each attempt replaces conn_. The last one stays even when it failed, and the destructor
    // frees it.
    if (conn_ != nullptr) xcb_disconnect(conn_);  // a failed connection is freed too
    conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    return !xcb_connection_has_error(conn_);
  });
  if (!connected) return;
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  // xcb_connect fills screen from the display name: ":0.1" gives 1, so the iterator steps once. A
  // number past the last screen runs rem down to 0, and the constructor returns before root_ is
  // assigned, which ok() tests.
  for (int i = 0; i < screen && roots.rem > 0; ++i) xcb_screen_next(&roots);
  if (roots.rem == 0) return;
  root_ = roots.data->root;
  netWmState_ = atom("_NET_WM_STATE");
  netActiveWindow_ = atom("_NET_ACTIVE_WINDOW");
  netSupportingWmCheck_ = atom("_NET_SUPPORTING_WM_CHECK");
}

XcbClient::~XcbClient() { xcb_disconnect(conn_); }

bool XcbClient::ok() const { return root_ != XCB_NONE && !xcb_connection_has_error(conn_); }

xcb_atom_t XcbClient::atom(const char* name) {
  // The 0 asks the server to create a missing atom, so XCB_NONE comes back only when the request
  // itself failed.
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// Reads the current list first and sends nothing when the state is already as wanted, so repeated
// calls cost one round trip.
void XcbClient::ensureState(xcb_window_t window, xcb_atom_t state, bool present) {
  std::vector<xcb_atom_t> states = windowStates(window);
  const bool has = std::find(states.begin(), states.end(), state) != states.end();
  if (has == present) return;
  if (windowManagerRuns()) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = netWmState_;
    // Slot 2, a second state to change, stays 0 from the initialiser: one state per message.
    event.data.data32[0] = present ? kStateAdd : kStateRemove;
    event.data.data32[1] = state;
    event.data.data32[3] = kSourceApplication;
    // The window manager selects these two masks on the root window; an event sent with them
    // reaches it there.
    xcb_send_event(conn_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  } else {
    if (present) {
      states.push_back(state);
    } else {
      states.erase(std::remove(states.begin(), states.end(), state), states.end());
    }
    // The whole list is replaced, so the states read above are written back along with the change.
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, netWmState_, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
  }
}

void XcbClient::stack(xcb_window_t window, uint32_t mode) {
  xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
}

void XcbClient::stackBelow(xcb_window_t window, xcb_window_t sibling) {
  // The values must follow the bit order of the mask: sibling before stack mode.
  const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
  xcb_configure_window(conn_, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
}

// Compares places in the root's child list. With order {A, B, C}, a window in A (0) and the active
// one in C (2), 0 <= 2 lifts it; with own 2 and foreground 1 nothing is sent. Equal places, as
// when the window is itself active, lift too, and so does an active window that is absent or not
// found.
void XcbClient::liftAboveActive(xcb_window_t window) {
  const std::vector<xcb_window_t> order = children(root_);  // bottom to top
  const auto position = [&](xcb_window_t w) -> long {
    const xcb_window_t top = topLevel(w);
    const auto found = std::find(order.begin(), order.end(), top);
    return found == order.end() ? -1 : found - order.begin();
  };
  const long own = position(window);
  // Not found under the root, for instance because the window is gone: there is nothing to lift.
  if (own < 0) return;
  const xcb_window_t active = activeWindow();
  const long foreground = active == XCB_NONE ? -1 : position(active);
  if (foreground < 0 || own <= foreground) stack(window, XCB_STACK_MODE_ABOVE);
}

void XcbClient::flush() {
  // The reply arrives only after the server has handled every earlier request, so their errors are
  // queued by then. The loop below frees them with the events; otherwise the queue would keep
  // growing.
  std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) std::free(event);
}

std::vector<uint32_t> XcbClient::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, window, name, type, 0, 1024), nullptr));
  // On a type mismatch the server reports the actual type and no data; a missing property has
  // format 0. Both give an empty list.
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes: 12 bytes make 3 values. They are copied because the reply is freed on
  // return.
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<xcb_atom_t> XcbClient::windowStates(xcb_window_t window) {
  return property(window, netWmState_, XCB_ATOM_ATOM);
}

bool XcbClient::windowManagerRuns() {
  return !property(root_, netSupportingWmCheck_, XCB_ATOM_WINDOW).empty();
}

xcb_window_t XcbClient::activeWindow() {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, root_, netActiveWindow_, XCB_ATOM_WINDOW, 0, 1), nullptr));
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return XCB_NONE;
  }
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

std::vector<xcb_window_t> XcbClient::children(xcb_window_t window) {
  Reply<xcb_query_tree_reply_t> reply(
      xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
  if (!reply) return {};
  const xcb_window_t* first = xcb_query_tree_children(reply.get());
  // The server lists children bottom to top, which liftAboveActive relies on.
  return std::vector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.get()));
}

// A window manager may wrap a window in a frame, and only the frame is a child of the root. For a
// window inside frame F under the root, the second step returns F. Each step is a round trip, and
// the depth limit bounds the walk.
xcb_window_t XcbClient::topLevel(xcb_window_t window) {
  for (int depth = 0; depth < 64; ++depth) {
    Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr));
    if (!reply) return XCB_NONE;
    if (reply->parent == root_ || reply->parent == XCB_NONE) return window;
    window = reply->parent;
  }
  return XCB_NONE;
}

}  // namespace exdraw::glfw::platform::detail
