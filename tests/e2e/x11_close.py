"""A window manager's close, sent from another process: the WM_DELETE_WINDOW message of
the WM_PROTOCOLS protocol, to each top-level window of a process on an X display. Through
libX11 itself (ctypes), as observe.py does, so that no Python binding is needed."""

import ctypes

_x11 = None


class _ClientMessage(ctypes.Structure):
    # XClientMessageEvent, data as 5 longs (format 32).
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    # XEvent: any event in 24 longs.
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
XA_CARDINAL = 6


def _lib():
    global _x11
    if _x11 is None:
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_Event)]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _x11 = x
    return _x11


def _pid_of(x, d, window, atom):
    kind, fmt = ctypes.c_ulong(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(d, window, atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(kind),
                            ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                            ctypes.byref(data)) != 0:
        return None
    try:
        if not data.value or count.value != 1 or fmt.value != 32:
            return None
        return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
    finally:
        if data.value:
            x.XFree(data)


def close_windows_of(display, pid):
    """Sends WM_DELETE_WINDOW to every top-level window whose _NET_WM_PID is pid; returns
    how many it was sent to."""
    x = _lib()
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError(f"cannot open display {display}")
    try:
        root = x.XDefaultRootWindow(d)
        pid_atom = x.XInternAtom(d, b"_NET_WM_PID", 0)
        protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        root_ret, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(d, root, ctypes.byref(root_ret), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(n)):
            return 0
        windows = [children[i] for i in range(n.value)]
        if children:
            x.XFree(children)
        sent = 0
        for window in windows:
            if _pid_of(x, d, window, pid_atom) != pid:
                continue
            event = _Event()
            event.xclient.type = CLIENT_MESSAGE
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.data[0] = delete
            event.xclient.data[1] = 0  # CurrentTime
            x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
            sent += 1
        x.XSync(d, 0)
        return sent
    finally:
        x.XCloseDisplay(d)
