"""A close request sent to the agent's window by another process (a window manager's close,
`taskkill` without /F): the agent ends cleanly, and the next start works as usual. Runs
natively (--native) and under Wine."""

from checks import PANEL_H, check_default_panel, first_report, panel_box, wait_panel
from harness import wait_for

CLOSED = "window closed: stop apps"


def test_a_close_request_ends_the_agent_and_the_next_start_reports_and_draws(
        server, screen, platform):
    agent = platform.agent()
    agent.start()
    first_report(server)
    wait_panel(screen, PANEL_H)

    platform.request_close(agent)
    assert agent.wait_exit(30) == 0, "a close request is no failure"
    assert agent.log_lines().count(CLOSED) == 1, agent.log()
    assert panel_box(screen) is None, "the panel outlived its agent"
    # Nothing restarts it, and no process of the agent is left.
    assert agent.agent_processes() == {}, agent.agent_processes()

    # The session lock went with the process: the next start is no second agent.
    reports = len(server.reports())
    agent.start()
    wait_for(lambda: len(server.reports()) > reports, 60, "the next start's report")
    wait_panel(screen, PANEL_H)
    check_default_panel(screen.grab())
    assert agent.proc.poll() is None, "the next start ended"
    assert "already running" not in agent.log()
    assert CLOSED not in agent.log()
