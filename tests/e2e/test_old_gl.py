"""The complete agent where the graphics offer only OpenGL 1.1, as Windows' own renderer
does in virtual machines and remote sessions. Mesa offers such a context when told to;
Wine's opengl32 goes through the same Mesa. Runs natively (--native) and under Wine."""

import os
import re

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


def test_where_the_shaders_do_not_link_the_fixed_function_back_end_draws_the_panel(
        server, screen, platform, workdir):
    # OpenGL 2.1 whose GLSL is only 1.00: the canvas's GLSL 1.10 program does not link.
    agent = platform.agent()
    agent.env["MESA_GL_VERSION_OVERRIDE"] = "2.1"
    agent.env["MESA_GLSL_VERSION_OVERRIDE"] = "100"
    agent.start()
    agent.wait_log("canvas: fixed-function back-end, OpenGL 2.1")
    canvas = [line for line in agent.log_lines() if line.startswith("canvas:")]
    # Why, in the driver's words: the program's compile or link log.
    assert len(canvas) == 1 and re.search(
        r"; no shaders: (vertex shader|fragment shader|shader program): \S", canvas[0]), canvas
    first_report(server)
    wait_panel(screen, PANEL_H)
    screen.save(os.path.join(workdir, "panel-glsl100.png"))
    check_default_panel(screen.grab())
    assert agent.proc.poll() is None, "the agent ended"
    assert "error loading gl backend" not in agent.log()
