#!/usr/bin/env python3
"""Start-up time and idle resource use of the complete Windows agent under Wine.

Usage: agent_resources.py AGENT_EXE PORT [RUNS] [IDLE_SECONDS]
The agent must be built with BaseUrl http://127.0.0.1:PORT. Prints, over RUNS fresh
starts, the median time from process start to the first report the server received and
to the first frame of the panel on the screen; then the CPU seconds and peak resident
size of the agent's process over IDLE_SECONDS of running.
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import SCREEN_W, Agent, Screen, Server  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    exe, port = sys.argv[1], int(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    idle = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    work = tempfile.mkdtemp(prefix="agent-resources.")
    screen, server = Screen(), Server(port, work)
    to_put, to_panel = [], []
    try:
        for i in range(runs):
            server.control("POST", "reset")
            agent = Agent(exe, screen.display, work).with_windows_10()
            agent.start()
            panel = (SCREEN_W - 420, 0, SCREEN_W, 135)
            seen = {}
            while len(seen) < 2:
                now = time.monotonic() - agent.started
                if "put" not in seen and server.reports():
                    seen["put"] = now
                if "panel" not in seen and screen.grab().bbox() == panel:
                    seen["panel"] = now
                if now > 120:
                    raise SystemExit(f"run {i}: only {seen} after 120 s")
                time.sleep(0.05)
            to_put.append(seen["put"])
            to_panel.append(seen["panel"])
            if i == runs - 1:
                pid = agent.proc.pid  # wine execs the loader: the same process runs the agent
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    print("measuring", f.read().replace(b"\0", b" ").decode(errors="replace"))
                start = cpu_seconds(pid)
                time.sleep(idle)
                print(f"idle {idle} s: cpu {cpu_seconds(pid) - start:.2f} s, "
                      f"peak rss {peak_rss_kib(pid) / 1024:.1f} MiB")
            agent.close()
        print(f"first report: median {statistics.median(to_put):.2f} s over {runs} runs "
              f"({', '.join(f'{t:.2f}' for t in to_put)})")
        print(f"first panel:  median {statistics.median(to_panel):.2f} s over {runs} runs "
              f"({', '.join(f'{t:.2f}' for t in to_panel)})")
        print(f"executable: {os.path.getsize(exe)} bytes")
    finally:
        server.close()
        screen.close()


if __name__ == "__main__":
    main()
