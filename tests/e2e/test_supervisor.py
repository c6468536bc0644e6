"""The supervisor, end to end: the process a start begins holds the session lock and runs
the worker, which does the agent's work; a worker that ends in any way but a clean one
is started again, with growing pauses, and a runaway one is ended first. Most cases use
the supervised test variant: pauses from 200 ms doubling up to 1600 ms, a processor limit
of 45 s, a report every 5 s, and faults its worker makes on request
(QUORVEL_AGENT_TEST_FAULT, worker_faults.cpp)."""

import hashlib
import os
import re
import signal
import time

import pytest

from checks import PANEL_H, PANEL_W, first_report, panel_box, wait_panel
from harness import SCREEN_W, header, sha256, wait_for

RESTARTED = re.compile(r"agent ended: (.*); starting it again in (\d+ m?s)$")


def restarts(agent):
    lines = agent.log_lines() + agent.log_file_lines()
    return [m.groups() for m in map(RESTARTED.match, lines) if m]


def kill(pid, sig=signal.SIGKILL):
    """A signal to one process; under Wine to the process of a Windows program, which ends
    it as TerminateProcess does."""
    os.kill(pid, sig)


def test_a_killed_worker_is_back_with_a_report_and_the_panel(server, screen, platform):
    agent = platform.agent().start()
    first_report(server)
    wait_panel(screen, PANEL_H)
    worker = agent.wait_worker()
    count = len(server.reports())
    killed = time.monotonic()
    kill(worker)
    # When each was first seen back; a look at the screen is counted from its start.
    seen = {}

    def back():
        if "report" not in seen and len(server.reports()) > count:
            seen["report"] = time.monotonic() - killed
        if "panel" not in seen:
            looked = time.monotonic() - killed
            if panel_box(screen) == (SCREEN_W - PANEL_W, 0, SCREEN_W, PANEL_H):
                seen["panel"] = looked
        return len(seen) == 2
    wait_for(back, 60, "a report and the panel of the new worker")
    print(f"report {seen['report']:.1f} s and panel {seen['panel']:.1f} s after the kill")
    assert agent.wait_worker(other_than=[worker]) != worker
    assert agent.proc.poll() is None, "the supervisor ended"
    [(cause, pause)] = restarts(agent)
    assert pause == "1 s", agent.log()
    if platform.name == "linux":
        assert cause == "killed by signal 9", cause


@pytest.mark.parametrize("fault", ["crash", "abort"])
def test_a_worker_that_fails_at_every_start_is_started_again_with_growing_pauses(
        server, platform, agent_supervised, fault):
    agent = platform.agent(agent_supervised)
    if platform.name == "windows":
        # A crash ends the program, as on Windows with no debugger, instead of Wine's
        # crash dialog waiting for a click.
        agent.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", 0)
    agent.env["QUORVEL_AGENT_TEST_FAULT"] = fault
    agent.start()
    wait_for(lambda: len(restarts(agent)) >= 6, 120, "six restarts")
    got = restarts(agent)[:6]
    assert [pause for _, pause in got] == ["200 ms", "400 ms", "800 ms", "1600 ms", "1600 ms",
                                           "1600 ms"], agent.log()
    causes = {cause for cause, _ in got}
    if platform.name == "linux":
        assert causes == {"killed by signal 11" if fault == "crash" else "killed by signal 6"}
    else:
        assert causes == {"exit status 0xc0000005" if fault == "crash" else "exit status 3"}
    # After the third crash within ten minutes the fixed-function back-end, after the
    # fifth no panel, each said once, in that order.
    lines = agent.log_lines()
    steps = [l for l in lines if l.startswith("agent: ")]
    assert steps == ["agent: 3 crashes in 10 minutes: starting it with the fixed-function "
                     "back-end", "agent: 5 crashes in 10 minutes: starting it without a panel"]
    assert lines.index(steps[0]) > lines.index(next(l for l in lines if "in 800 ms" in l))
    assert agent.proc.poll() is None, "the supervisor gave up"
    assert server.reports() == []


def test_the_supervisor_killed_leaves_the_worker_and_a_new_start_says_already_running(
        server, platform, agent_supervised):
    agent = platform.agent(agent_supervised).start()
    first_report(server)
    worker = agent.wait_worker()
    [supervisor] = agent.supervisors()
    kill(supervisor)
    agent.wait_exit(30)
    # The worker carries on alone: it reports again.
    count = len(server.reports())
    wait_for(lambda: len(server.reports()) > count, 60, "a report of the lone worker")
    assert worker in agent.agent_processes()
    agent.start()
    assert agent.wait_exit(60) == 0
    assert agent.log_lines() == ["already running"], agent.log()
    assert agent.agent_processes().keys() == {worker}


def test_a_logoff_during_a_restart_pause_and_a_logon_at_once_after(server, platform,
                                                                   agent_supervised):
    agent = platform.agent(agent_supervised)
    if platform.name == "windows":
        agent.reg_add(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", "REG_DWORD", 0)
    agent.env["QUORVEL_AGENT_TEST_FAULT"] = "crash"
    agent.start()
    wait_for(lambda: len(restarts(agent)) >= 4, 120, "the 1600 ms pause")
    # Natively a logoff ends the session's processes with SIGTERM: the supervisor ends
    # its pause and nothing is started again; under Wine every process of the prefix ends.
    if platform.name == "linux":
        os.killpg(agent.proc.pid, signal.SIGTERM)
        assert agent.wait_exit(30) == 0
    agent.kill()
    assert agent.agent_processes() == {}
    del agent.env["QUORVEL_AGENT_TEST_FAULT"]
    agent.start()
    first_report(server)
    assert agent.proc.poll() is None
    assert "already running" not in agent.log()


@pytest.mark.parametrize("fault, why", [
    ("grow", r"resident memory \d+ MiB above the limit of 512 MiB at 3 checks in a row"),
    ("spin", r"\d+% of a core for 45 s on end, above the limit of half a core"),
], ids=["grow", "spin"])
def test_a_runaway_worker_is_ended_and_started_again(server, platform, agent_supervised,
                                                     fault, why):
    agent = platform.agent(agent_supervised)
    agent.env["QUORVEL_AGENT_TEST_FAULT"] = fault
    agent.start()
    first_report(server)
    wait_for(lambda: restarts(agent), 120, "the guard's line")
    [(cause, pause)] = restarts(agent)[:1]
    assert re.fullmatch(why, cause), cause
    assert pause == "200 ms"
    # Started again, it reports again.
    count = len(server.reports())
    wait_for(lambda: len(server.reports()) > count, 60, "a report of the new worker")


@pytest.mark.parametrize("moment", ["report", "download", "trial"])
def test_a_worker_killed_in_the_middle_of_its_work_leaves_a_working_agent(
        server, platform, agent_supervised, agent_next, moment):
    """Killed while its report waits for an answer, while an update's file comes, or while
    the new version is on trial: the worker started again reports, and the name holds a
    version that works, reporting (the old one, or the new one that took over)."""
    agent = platform.agent(agent_supervised).start()
    path = first_report(server)["path"]
    name = os.path.basename(agent.path)
    new_file = os.path.join(agent.dir, f".{name}.new")
    with open(agent_next, "rb") as f:
        data = f.read()
    offer = {"version": "1.0.0.5", "url": f"{server.base}/files/{name}",
             "checksum": hashlib.sha256(data).hexdigest()}
    count = len(server.reports())
    if moment == "report":
        server.script_path(path, [{"hang": True}])
        wait_for(lambda: len(server.reports()) > count, 60, "the report that hangs")
    elif moment == "download":
        server.script_path(f"/files/{name}", [{"body_hex": data.hex(),
                                               "hang_after": len(data) // 2}])
        server.put_file(name, data)
        server.set_update(offer)
        wait_for(lambda: os.path.exists(new_file), 60, "the download under way")
    else:
        server.put_file(name, data)
        server.set_update(offer)
        wait_for(lambda: len(agent.agent_processes()) == 2 and os.path.exists(new_file) and
                 len(platform.trial_processes(agent)) >= 2, 60, "the new version on trial")
    worker = agent.wait_worker()
    kill(worker)
    if moment == "report":
        count = len(server.reports())
        wait_for(lambda: len(server.reports()) > count, 60, "a report of the new worker")
        assert agent.proc.poll() is None
        return
    # Downloaded again by the new worker and tried, or taken over by the new version:
    # in the end the new version runs under the name, alone, and reports.
    wait_for(lambda: sha256(agent.path) == offer["checksum"], 120, "the new version's name")
    wait_for(lambda: any((header(r, "User-Agent") or "").startswith("QuorvelInfo/1.0.0.5 ")
                         for r in server.reports()), 60, "a report of the new version")
    # Its supervisor and worker run on, and nothing of the old agent is left (under Wine a
    # process keeps the name of the file it started from, the new file's).
    wait_for(lambda: len(set(agent.agent_processes()) | set(platform.trial_processes(agent)))
             == 2 and not os.path.exists(new_file), 60, "the new version's two processes alone")
