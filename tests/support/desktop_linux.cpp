// Before X11, whose macros (None, Bool) would rename gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <thread>

#include "support/desktop.h"

namespace desktop_test {
namespace {

// The test's own connection, one for the whole process.
Display* TestDisplay() {
  // Opened on first use and shared by all later calls; it is never closed here. A failed result is
  // kept too, so after three failed attempts each later call records a failure and returns null.
  static Display* const display = [] {
    Display* d = nullptr;
    for (int attempt = 0; d == nullptr && attempt < 3; ++attempt) d = XOpenDisplay(nullptr);
    return d;
  }();
  if (display == nullptr) ADD_FAILURE() << "cannot open the test display";
  return display;
}

Atom AtomOf(const char* name) { return XInternAtom(TestDisplay(), name, False); }

// The 32-bit items of a property, empty when it is absent or of another format.
template <class T>
std::vector<T> Property(::Window window, const char* name, Atom kind, bool* present = nullptr) {
  Display* d = TestDisplay();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so at most 64 items are read; a longer property is cut there.
  XGetWindowProperty(d, window, AtomOf(name), 0, 64, False, kind, &type, &format, &count, &after,
                     &data);
  std::vector<T> items;
  if (data != nullptr && format == 32) {
    // Xlib hands over format-32 items as C longs, even where a long has 64 bits. T must therefore
    // be as wide as long, as Atom and long are.
    items.assign(reinterpret_cast<T*>(data), reinterpret_cast<T*>(data) + count);
  }
  // Lets a caller tell a property that exists with no items from one that is absent, as both give
  // an empty vector.
  if (present != nullptr) *present = data != nullptr && format == 32;
  if (data != nullptr) XFree(data);
  return items;
}

// The state property is a list of atoms in no fixed order, so the whole list is searched.
bool HasState(::Window window, const char* state) {
  const auto states = Property<Atom>(window, "_NET_WM_STATE", XA_ATOM);
  return std::count(states.begin(), states.end(), AtomOf(state)) > 0;
}

// The values are longs because Xlib expects that type for format 32. The sync returns once the
// server has processed the change, so other programs can see it from then on.
void SetRootCardinals(const char* property, const std::vector<long>& values) {
  Display* d = TestDisplay();
  XChangeProperty(d, DefaultRootWindow(d), AtomOf(property), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
  XSync(d, False);
}

void DeleteRootProperty(const char* property) {
  Display* d = TestDisplay();
  XDeleteProperty(d, DefaultRootWindow(d), AtomOf(property));
  XSync(d, False);
}

// The window's place among the root's children, bottom first; -1 when absent.
long StackingIndex(uintptr_t window) {
  Display* d = TestDisplay();
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  long found = -1;
  for (unsigned int i = 0; i < count; ++i) {
    // XQueryTree lists only direct children, bottom first. A window that has been reparented into
    // a frame is not among them and gives -1.
    if (children[i] == window) found = i;
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

Geometry SystemGeometry(uintptr_t window) {
  Display* d = TestDisplay();
  XWindowAttributes attributes{};
  XGetWindowAttributes(d, window, &attributes);
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // The attributes hold a position relative to the parent, so the window's own corner (0, 0) is
  // translated to root coordinates instead.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
  return {rootX, rootY, attributes.width, attributes.height};
}

void MoveFromOutside(uintptr_t window, Geometry g) {
  Display* d = TestDisplay();
  XMoveResizeWindow(d, window, g.x, g.y, static_cast<unsigned>(g.w), static_cast<unsigned>(g.h));
  XSync(d, False);
}

// Asks through the WM_DELETE_WINDOW protocol and destroys nothing: the window's owner decides what
// to do. With an empty event mask, the server delivers the message to the client that created the
// window.
void RequestClose(uintptr_t window) {
  Display* d = TestDisplay();
  if (d == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = AtomOf("WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(AtomOf("WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &event);
  XSync(d, False);
}

void Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void ExpectClickThroughAndOffTheTaskbar(uintptr_t window) {
  Display* d = TestDisplay();
  ASSERT_NE(d, nullptr);
  int event = 0, error = 0;
  ASSERT_TRUE(XShapeQueryExtension(d, &event, &error));
  // Starting at -1 keeps a count that was never filled in from passing as an empty region. Zero
  // rectangles means no point of the window takes the mouse.
  int count = -1, ordering = 0;
  XRectangle* input = XShapeGetRectangles(d, window, ShapeInput, &count, &ordering);
  if (input != nullptr) XFree(input);
  EXPECT_EQ(count, 0) << "the input region is not empty";
  EXPECT_TRUE(HasState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(HasState(window, "_NET_WM_STATE_SKIP_PAGER"));
}

bool MarkedNotOnTop(uintptr_t window) {
  // Uses the default bound, so a missing state takes about 20 seconds to come back as false.
  return Eventually([&] { return HasState(window, "_NET_WM_STATE_BELOW"); });
}

// The active window property goes first, so it does not name a window that is already destroyed.
// It is deleted even if SetForeground was never called.
Desktop::~Desktop() {
  DeleteRootProperty("_NET_ACTIVE_WINDOW");
  for (uintptr_t w : windows_) XDestroyWindow(TestDisplay(), w);
  XSync(TestDisplay(), False);
}

uintptr_t Desktop::NewWindow() {
  Display* d = TestDisplay();
  const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
  XMapRaised(d, w);
  XSync(d, False);
  windows_.push_back(w);
  return w;
}

// An absent window has index -1 and so counts as below every present one. Indexes 3 and 1 give
// true; two absent windows give false.
bool Desktop::IsAbove(uintptr_t a, uintptr_t b) { return StackingIndex(a) > StackingIndex(b); }

void Desktop::Raise(uintptr_t window) {
  XRaiseWindow(TestDisplay(), window);
  XSync(TestDisplay(), False);
}

void Desktop::Lower(uintptr_t window) {
  XLowerWindow(TestDisplay(), window);
  XSync(TestDisplay(), False);
}

void Desktop::SetForeground(uintptr_t window) {
  Display* d = TestDisplay();
  // Xlib reads the value through a pointer as a long-sized item, hence the local copy of type
  // Window.
  const ::Window active = window;
  XChangeProperty(d, DefaultRootWindow(d), AtomOf("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
  XSync(d, False);
}

// Both are changes on the root window, so the window argument goes unused. The second one
// overwrites the shared work area; a WorkAreaRestorer created beforehand puts the old one back.
std::vector<Announcement> DisplayAnnouncements() {
  return {
      {"another root property", [](uintptr_t) { SetRootCardinals("QUORVEL_TEST_OTHER", {1}); },
       false},
      {"the work area", [](uintptr_t) { SetWorkArea(0, 0, 1800, 1000); }, true},
  };
}

bool CanSetWorkArea() { return true; }

void SetWorkArea(long x, long y, long w, long h) {
  SetRootCardinals("_NET_WORKAREA", {x, y, w, h});
}

WorkAreaRestorer::WorkAreaRestorer() {
  saved_ = Property<long>(DefaultRootWindow(TestDisplay()), "_NET_WORKAREA", XA_CARDINAL, &had_);
}

WorkAreaRestorer::~WorkAreaRestorer() {
  if (had_) {
    SetRootCardinals("_NET_WORKAREA", saved_);
  } else {
    // With no property at the start, writing an empty one would still leave it present, so it is
    // removed.
    DeleteRootProperty("_NET_WORKAREA");
  }
}

}  // namespace desktop_test
