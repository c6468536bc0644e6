"""The agent without its panel: where no OpenGL can be had, and where the process that
starts it asks for another panel through QUORVEL_AGENT_PANEL. The reports and the update
go on in every case. Runs natively (--native) and under Wine."""

import os
import time

import pytest

from checks import PANEL_H, first_report, wait_panel
from harness import header, sha256, wait_for, wait_for_the_name_to_pass

NEW_VERSION = "1.0.0.5"


def test_without_opengl_the_agent_reports_when_due_and_takes_an_update(
        server, screen, platform, agent_trial, agent_next):
    # The build that reports every 5 s: a report falls due while there is no panel.
    agent = platform.without_opengl(platform.agent(agent_trial)).start()
    agent.wait_log("panel: not available; the reports and updates go on, the panel is tried "
                   "again in 10 s")
    assert any(line.startswith("failed to create window: ") for line in agent.log_lines()), \
        agent.log_lines()
    wait_for(lambda: len(server.reports()) >= 2, 60, "a second report, when due")
    assert agent.proc.poll() is None, "the agent ended"
    assert screen.grab().bbox() is None, "a window is on the screen"

    name = os.path.basename(agent.path)
    with open(agent_next, "rb") as f:
        server.put_file(name, f.read())
    server.set_update({"version": NEW_VERSION, "url": f"{server.base}/files/{name}",
                       "checksum": sha256(agent_next)})
    # The new version on trial has no OpenGL either: it is up once its report was answered.
    assert agent.wait_exit(120) == 0
    lines = agent.log_lines()
    assert "stop apps" in lines and "window closed: stop apps" not in lines, lines
    wait_for_the_name_to_pass(agent.path, agent_next)
    wait_for(lambda: any(header(r, "User-Agent") == platform.user_agent(NEW_VERSION)
                         for r in server.reports()), 60, "a report from the new version")


@pytest.mark.parametrize("mode", ["none", "fixed-function"])
def test_the_panel_mode_asked_for_is_the_one_run(server, screen, platform, mode):
    agent = platform.agent()
    agent.env["QUORVEL_AGENT_PANEL"] = mode
    agent.start()
    first_report(server)
    if mode == "none":
        agent.wait_log("panel: none, as QUORVEL_AGENT_PANEL asks; the reports and updates go "
                       "on without it")
        assert screen.grab().bbox() is None, "a window is on the screen"
        assert not any(line.startswith("canvas:") for line in agent.log_lines())
    else:
        agent.wait_log("canvas: fixed-function back-end, OpenGL")
        canvas = [line for line in agent.log_lines() if line.startswith("canvas:")]
        assert len(canvas) == 1 and canvas[0].endswith(
            "; no shaders: the fixed-function back-end was asked for"), canvas
        wait_panel(screen, PANEL_H)
    assert agent.proc.poll() is None, "the agent ended"


def test_the_crash_in_swap_variant_crashes_at_its_first_frame(server, platform,
                                                              agent_crash_in_swap):
    # The test build for a graphics driver that crashes at every draw: its worker ends by
    # an access violation (SIGSEGV), not by an exit of its own, and its supervisor says so.
    agent = platform.agent(agent_crash_in_swap)
    if platform.name == "windows":
        # A crash ends the program, as on Windows with no debugger, instead of Wine's
        # crash dialog waiting for a click.
        agent.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", 0)
    agent.start()
    cause = "killed by signal 11" if platform.name == "linux" else "exit status 0xc0000005"
    agent.wait_log(f"agent ended: {cause}; starting it again in ", 60)
    lines = agent.log_lines()
    # It got as far as its canvas, and no further.
    first_end = next(i for i, line in enumerate(lines) if line.startswith("agent ended: "))
    assert any(line.startswith("canvas: ") for line in lines[:first_end]), lines
    assert not any("stop apps" in line for line in lines), lines


def test_a_panel_that_crashes_at_every_frame_steps_down_and_the_reports_go_on(
        server, screen, platform, agent_crash_in_swap):
    """A graphics driver that crashes at every draw, with the shipped restart pauses: after
    the third crash the worker runs the fixed-function back-end (which crashes too), after
    the fifth no panel, and then it lives and reports."""
    agent = platform.agent(agent_crash_in_swap)
    if platform.name == "windows":
        agent.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", 0)
    started = time.monotonic()
    agent.start()
    # 31 s of pauses and five starts: under Wine on a loaded machine over two minutes.
    agent.wait_log("agent: 5 crashes in 10 minutes: starting it without a panel", 300)
    count = len(server.reports())
    wait_for(lambda: len(server.reports()) > count, 60, "a report of the worker without a panel")
    print(f"a report without a panel {time.monotonic() - started:.1f} s after the start")
    lines = agent.log_lines()
    steps = [i for i, line in enumerate(lines) if line.startswith("agent: ")]
    assert [lines[i] for i in steps] == [
        "agent: 3 crashes in 10 minutes: starting it with the fixed-function back-end",
        "agent: 5 crashes in 10 minutes: starting it without a panel"], lines
    ends = [i for i, line in enumerate(lines) if line.startswith("agent ended: ")]
    assert len(ends) == 5, lines
    assert [line.rsplit(" in ", 1)[1] for line in (lines[i] for i in ends)] == \
        ["1 s", "2 s", "4 s", "8 s", "16 s"], lines
    # Between the two steps the worker drew with the fixed-function back-end, and crashed.
    assert any(line.startswith("canvas: fixed-function back-end")
               for line in lines[steps[0]:steps[1]]), lines
    assert agent.proc.poll() is None, "the supervisor ended"
    assert screen.grab().bbox() is None, "a window is on the screen"
