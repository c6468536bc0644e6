#!/usr/bin/env python3
"""Soak: the agent, built to send its report every few seconds, runs against a server
whose every answer brings another phone, information text and colours. It passes when

- its RSS at the end is within 2 MiB of its RSS after the settling time (the first
  minute, or a quarter of a shorter run);
- neither its descriptors nor its threads grew (under Wine: the process's and its
  wineserver's descriptors, which hold the handles);
- screenshots at random moments show the panel of an answer that had just been given:
  its background, text and information colours, at the height its line count has.

  soak.py --agent EXE [--wine] --port PORT [--seconds 60] [--artifacts DIR]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import SCREEN_W, Screen, Server, wait_for  # noqa: E402
from observe import Usage, new_wine_prefix, wine_processes  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MIB = 1024
RSS_SLACK_KIB = 2 * MIB
GRID = (0x20, 0x60, 0xa0, 0xe0)
# Anti-aliased text at 18 px rarely covers a whole pixel: a text pixel is one that blends
# at least this much of the text's colour into the background, give or take rounding.
MIN_COVERAGE = 0.5
BLEND_TOLERANCE = 6
REG_VERSION = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion"


def answer(i):
    """The i-th answer: every field differs from the one before; colours are opaque so
    that they show unblended, and far from each other."""
    rng = random.Random(i)
    # Three different corners of a coarse colour grid, jittered: far enough apart that
    # anti-aliased text in one colour is never taken for another.
    bases = rng.sample([(r, g, b) for r in GRID for g in GRID for b in GRID], 3)
    bg, fg, info = (tuple(c + rng.randrange(16) for c in base) for base in bases)
    lines = 1 + i % 3
    return {
        "lines": lines, "bg": bg, "fg": fg, "info": info,
        "settings": {
            "city-phone": f"+7 (495) {i:03d}-{i % 100:02d}-{(i * 7) % 100:02d}",
            "information": "\n".join(f"answer {i}, line {n + 1}" for n in range(lines)),
            "background-color": "#%02x%02x%02xff" % bg,
            "text-color": "#%02x%02x%02xff" % fg,
            "information-color": "#%02x%02x%02xff" % info,
        },
    }


def panel_of(image):
    """The panel's box, its background (away from the text) and every colour in it."""
    box = image.bbox()
    if box is None:
        return None
    x0, y0, x1, y1 = box
    colours = set()
    for y in range(y0, y1):
        row = image.raw[(y * SCREEN_W + x0) * 3:(y * SCREEN_W + x1) * 3]
        colours.update(tuple(row[i:i + 3]) for i in range(0, len(row), 3))
    return {"box": box, "bg": image.pixel(x1 - 2, y1 - 2), "colours": colours}


class Agent:
    def __init__(self, exe, wine, display, workdir):
        # Its own runtime directory: the agent's one-per-session lock lives there.
        runtime = tempfile.mkdtemp(prefix="runtime.", dir=workdir)
        self.env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
        self.prefix = None
        self.argv = [exe]
        if wine:
            self.prefix = new_wine_prefix(ROOT)
            self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                            WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
            target = os.path.join(self.prefix, "drive_c", "Agent")
            os.makedirs(target)
            self.argv = ["wine", os.path.join(target, "agent.exe")]
            shutil.copyfile(exe, self.argv[1])
            subprocess.run(["wine", "reg", "add", REG_VERSION, "/v", "CurrentMajorVersionNumber",
                            "/t", "REG_DWORD", "/d", "10", "/f"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.log = open(os.path.join(workdir, "agent.log"), "wb")
        self.proc = subprocess.Popen(self.argv, env=self.env, cwd=workdir,
                                     stdout=self.log, stderr=subprocess.STDOUT)

    def counts(self):
        """RSS in KiB, descriptors and threads of the agent (and its wineserver)."""
        own = Usage(self.proc.pid)
        fds, threads = {"agent fds": own.fds}, {"agent threads": own.threads}
        if self.prefix:
            for pid, comm in wine_processes(self.prefix).items():
                if comm.startswith("wineserver"):  # wineserver64 on 64-bit Debian
                    fds["wineserver fds"] = Usage(pid).fds
        return own.rss_kib, {**fds, **threads}

    def close(self):
        if self.prefix:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)
        else:
            self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        if self.prefix:
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)
            shutil.rmtree(self.prefix, ignore_errors=True)
        self.log.close()


def drawn_in(colour, background, text):
    """Whether the colour is text drawn over the background at most of a pixel's
    coverage: on the line between the two, nearer the text's end."""
    d = [t - b for t, b in zip(text, background)]
    length = sum(x * x for x in d)
    t = sum((c - b) * x for c, b, x in zip(colour, background, d)) / length
    off = [c - (b + t * x) for c, b, x in zip(colour, background, d)]
    return t >= MIN_COVERAGE and all(abs(o) <= BLEND_TOLERANCE for o in off)


def check_screenshot(panel, answers, first, last):
    """An error text, or None when the panel shows one of answers[first..last] whole."""
    if panel is None:
        return "no panel on the screen"
    for k in range(max(first, 0), last + 1):
        a = answers[k]
        if panel["bg"] != a["bg"]:
            continue
        missing = [name for name in ("fg", "info")
                   if not any(drawn_in(c, a["bg"], a[name]) for c in panel["colours"])]
        if missing:
            return f"answer {k}'s background without its {', '.join(missing)} colour"
        return k
    return f"background {panel['bg']} is none of answers {first}..{last}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    args.agent = os.path.abspath(args.agent)
    workdir = args.artifacts or tempfile.mkdtemp(prefix="agent-soak.")
    os.makedirs(workdir, exist_ok=True)
    settle = min(60, args.seconds // 4)
    answers = [answer(i) for i in range(args.seconds // 2 + 20)]
    screen, server = Screen(), Server(args.port, workdir)
    server.control("POST", "reset")
    server.control("POST", "script", [{"json": {"_settings": a["settings"], "_update": {}}}
                                      for a in answers])
    agent = Agent(args.agent, args.wine, screen.display, workdir)
    failures, shown, heights = [], set(), {}
    try:
        # The clock starts once the panel is up: the time to the first frame is the
        # harness's start-up figure, not the steady state watched here.
        wait_for(lambda: server.reports() and panel_of(screen.grab()) is not None, 120,
                 "the first report and the panel")
        start = time.monotonic()
        baseline = None
        rng = random.Random()
        while time.monotonic() - start < args.seconds:
            time.sleep(rng.uniform(1.0, 5.0))
            if baseline is None and time.monotonic() - start >= settle:
                baseline = agent.counts()
            before = len(server.reports())
            image = screen.grab()
            after = len(server.reports())
            if after > len(answers):
                raise SystemExit("more reports than scripted answers")
            # The newest answer may not be drawn yet: one before it is also right.
            result = check_screenshot(panel_of(image), answers, before - 2, after - 1)
            if isinstance(result, str):
                name = os.path.join(workdir, f"failed-{len(failures)}.png")
                with open(name + ".txt", "w") as f:
                    f.write(result)
                screen.save(name)
                failures.append(result)
                continue
            shown.add(result)
            # The window takes its new size a frame or two after the new colours: the
            # height counts once the same answer is still shown a moment later.
            time.sleep(1.0)
            later = panel_of(screen.grab())
            if later is not None and later["bg"] == answers[result]["bg"]:
                x0, y0, x1, y1 = later["box"]
                heights.setdefault(answers[result]["lines"], set()).add(y1 - y0)
        if agent.proc.poll() is not None:
            failures.append(f"the agent exited with {agent.proc.returncode}")
        end_rss, end_counts = agent.counts()
        base_rss, base_counts = baseline
        reports = len(server.reports())
    finally:
        agent.close()
        server.close()
        screen.close()

    print(f"{reports} reports; answers seen on screen: {sorted(shown)}")
    print(f"RSS after {settle} s: {base_rss / MIB:.1f} MiB, at the end: {end_rss / MIB:.1f} MiB")
    print(f"counts after {settle} s: {base_counts}, at the end: {end_counts}")
    print(f"panel heights by information lines: {heights}")
    if end_rss - base_rss > RSS_SLACK_KIB:
        failures.append(f"RSS grew by {(end_rss - base_rss) / MIB:.1f} MiB")
    for name, value in end_counts.items():
        if value > base_counts.get(name, value):
            failures.append(f"{name} grew from {base_counts[name]} to {value}")
    if len(shown) < 3:
        failures.append(f"only answers {sorted(shown)} were seen on the panel")
    for lines, hs in heights.items():
        if len(hs) != 1:
            failures.append(f"{lines} information lines drawn at heights {sorted(hs)}")
    ordered = [next(iter(heights[n])) for n in sorted(heights) if len(heights[n]) == 1]
    if ordered != sorted(set(ordered)):
        failures.append(f"more information lines do not make a taller panel: {heights}")
    for f in failures:
        print("FAIL:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
