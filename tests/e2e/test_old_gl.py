"""The complete agent where the graphics offer only OpenGL 1.1, as Windows' own renderer
does in virtual machines and remote sessions. Mesa offers such a context when told to;
Wine's opengl32 goes through the same Mesa. Runs natively (--native) and under Wine."""

import os

from checks import PANEL_H, check_default_panel, first_report, wait_panel


def test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel(server, screen, platform,
                                                                     workdir):
    agent = platform.agent()
    agent.env["MESA_GL_VERSION_OVERRIDE"] = "1.1"
    agent.start()
    agent.wait_log("canvas: fixed-function back-end, OpenGL 1.1")
    first_report(server)
    wait_panel(screen, PANEL_H)
    screen.save(os.path.join(workdir, "panel-gl11.png"))
    check_default_panel(screen.grab())
    assert agent.proc.poll() is None, "the agent ended"
    assert "failed to initialize gl package" not in agent.log()
