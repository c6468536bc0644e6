"""Watching a running program from outside: its processor time, memory, threads and
descriptors from /proc, and the frames it puts on a virtual X screen, counted by the X
server's damage events. Used by the resource harness and the soak test."""

import ctypes
import os
import subprocess
import threading
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")


class Usage:
    """One look at a process in /proc."""

    def __init__(self, pid):
        self.pid = pid
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        self.user = int(fields[11]) / CLK_TCK
        self.sys = int(fields[12]) / CLK_TCK
        status = {}
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                status[key] = value.split()
        self.peak_rss_kib = int(status.get("VmHWM", [0])[0])
        self.rss_kib = int(status.get("VmRSS", [0])[0])
        self.threads = int(status.get("Threads", [0])[0])
        try:
            self.fds = len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            self.fds = 0


def peak_memory_kib(pid):
    """The peak resident memory (VmHWM) of a live process."""
    peak = Usage(pid).peak_rss_kib
    if not peak:
        raise AssertionError("no VmHWM")
    return peak


def environ(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
    except OSError:
        return {}


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def wine_processes(prefix):
    """The pids of every process of a Wine prefix, by name: wineserver and the rest."""
    found = {}
    want = prefix.encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        if environ(pid).get(b"WINEPREFIX") == want:
            found[pid] = comm(pid)
    return found


def parent_of(pid):
    """The parent's pid of a live process, None once it has ended (or is a zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] == "Z" else int(fields[1])


def start_time(pid):
    """When the process started, in clock ticks since boot (0 once it has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return 0


def live_processes():
    """Every live process: pid -> (parent's pid, name)."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = parent_of(int(entry))
            if parent is not None:
                found[int(entry)] = (parent, comm(int(entry)))
    return found


class FrameCounter:
    """Counts the updates that reach the screen of an X display: every swap of a GL
    window on Xvfb is a drawing into the root window's tree, reported as damage."""

    XDamageReportRawRectangles = 0
    XDamageNotify = 0

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        damage = ctypes.CDLL("libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.restype = ctypes.c_ulong
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.x11 = x11
        # A server that has just started can turn the first connections away.
        for _ in range(50):
            self.dpy = x11.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.1)
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.dpy, ctypes.byref(event_base),
                                            ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.notify = event_base.value + self.XDamageNotify
        damage.XDamageCreate(self.dpy, x11.XDefaultRootWindow(self.dpy),
                             self.XDamageReportRawRectangles)
        x11.XSync(self.dpy, 0)
        # A new damage object reports the whole screen once: that is no frame.
        event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
        while x11.XPending(self.dpy) > 0:
            x11.XNextEvent(self.dpy, event)
        self.lock = threading.Lock()
        self.count = 0
        self.first = None
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        # Polled, not blocked in XNextEvent, so that close() can end the connection
        # before the X server goes away (Xlib ends the process on a lost connection).
        event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
        while not self.stopping.wait(0.01):
            while self.x11.XPending(self.dpy) > 0:
                self.x11.XNextEvent(self.dpy, event)
                if ctypes.c_int.from_buffer(event).value == self.notify:
                    with self.lock:
                        self.count += 1
                        if self.first is None:
                            self.first = time.monotonic()

    def close(self):
        self.stopping.set()
        self.thread.join()
        self.x11.XCloseDisplay(self.dpy)

    def frames(self):
        with self.lock:
            return self.count

    def first_frame(self):
        with self.lock:
            return self.first


def cmake_cache(build_dir, name):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} not in {build_dir}/CMakeCache.txt")


def new_wine_prefix(root):
    return subprocess.run([os.path.join(root, "scripts", "wine-prefix.sh")], check=True,
                          capture_output=True, text=True).stdout.strip()
