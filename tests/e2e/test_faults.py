"""System queries that fail at start or keep failing: natively a preloaded shim
(fault_shim.c) makes the calls fail; under Wine, WMI is taken away for the disks. The agent lives on, shows its panel, and reports
once the query answers, or, for the disks, once they have failed for the report's
maximum age."""

import json
import re
import time

import pytest

from checks import PANEL_H, check_default_panel, first_report, wait_panel
from harness import wait_for

only_on_linux = pytest.mark.only_on("linux")

# The first two calls fail: the first collection's and the first tick's. The third, at
# the second tick (5 s), answers, and the first report goes in that same tick.
FAILED_CALLS = 2
TICK = 5


@only_on_linux
@pytest.mark.parametrize("variable, line", [
    ("FAULT_ACCOUNT", "inventory: account: Input/output error"),
    ("FAULT_INTERFACES", "inventory: network interfaces: No buffer space available"),
    ("FAULT_DISKS",
     "Error getting block storage info: block storage: list /sys/block: Input/output error"),
])
def test_a_query_that_fails_at_start_only_delays_the_first_report(
        server, screen, platform, fault_shim, variable, line):
    agent = platform.agent().preload(fault_shim, **{variable: str(FAILED_CALLS)})
    started = time.monotonic()
    agent.start()
    report = first_report(server, 60)
    waited = time.monotonic() - started
    # Not before the query answered, and within the tick in which it did (with room for
    # a slow start).
    assert TICK - 1 <= waited < 2 * TICK + 2, waited
    wait_panel(screen, PANEL_H)
    check_default_panel(screen.grab())
    assert agent.proc.poll() is None, "the agent ended"

    lines = agent.log_lines()
    assert agent.log().count("fault: ") == FAILED_CALLS, agent.log()
    assert lines.count(line) == 1, lines  # the same failure twice, logged once
    assert lines.count("Send API") == 1, lines
    values = json.loads(bytes.fromhex(report["body_hex"]))
    assert values["user-login"] and values["ip"], values
    assert isinstance(values["disk"], list), values


def never_read_disks(request, platform, agent):
    if platform.name == "linux":
        return agent.preload(request.getfixturevalue("fault_shim"), FAULT_DISKS="always")
    # Without Wine's WMI provider no WMI query answers: neither the disks nor the
    # hardware objects can be read.
    agent.env["WINEDLLOVERRIDES"] += ";wbemprox="
    return agent


def test_disks_that_never_read_let_the_report_go_after_the_maximum_age(
        request, server, platform, agent_trial):
    # The trial build reports at least every 5 s, so its maximum age passes quickly.
    agent = never_read_disks(request, platform, platform.agent(agent_trial)).start()
    report = first_report(server, 60)
    values = json.loads(bytes.fromhex(report["body_hex"]))
    assert values["disk"] == [], values  # never read: still a list
    assert values["user-login"] and values["ip"], values
    wait_for(lambda: len(server.reports()) >= 2, 30, "a second report")
    lines = agent.log_lines()
    assert agent.proc.poll() is None, "the agent ended"
    assert len([x for x in lines if x.startswith("Error getting block storage info: ")]) == 1, \
        lines
    # Counted from the first failed read, at the first tick: one tick's length ago, or
    # nearly two when the next tick came a moment short of it.
    gave_up = [re.fullmatch(r"disks unread for (\d+) s: the report goes with the disks last read",
                            x) for x in lines if x.startswith("disks unread for ")]
    assert len(gave_up) == 1 and gave_up[0] and 5 <= int(gave_up[0][1]) <= 10, lines
