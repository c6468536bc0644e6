"""The complete agent where the graphics offer only OpenGL 1.1, as Windows' own renderer
does in virtual machines and remote sessions. Mesa offers such a context when told to;
Wine's opengl32 goes through the same Mesa. Runs natively (--native) and under Wine."""

import os

from harness import SCREEN_W
from test_agent import PANEL_H, PANEL_W, first_report, wait_panel


def test_on_opengl_1_1_the_agent_reports_lives_and_draws_the_panel(server, screen, make_agent,
                                                                     workdir, request):
    agent = make_agent()
    agent.env["MESA_GL_VERSION_OVERRIDE"] = "1.1"
    if not request.config.getoption("--native"):
        agent.with_windows_10()
    agent.start()
    agent.wait_log("canvas: fixed-function back-end, OpenGL 1.1")
    first_report(server)
    wait_panel(screen, PANEL_H)
    screen.save(os.path.join(workdir, "panel-gl11.png"))
    image = screen.grab()
    # The default background 255,255,255,100 over the black desktop, away from the text.
    r, g, b = image.pixel(SCREEN_W - 8, PANEL_H - 4)
    assert all(abs(c - 100) <= 2 for c in (r, g, b)), (r, g, b)
    # Text in the default colour 0,0,0,180 darkens the panel near each baseline.
    for baseline in (30, 60, 90, 120):
        row = [image.pixel(x, baseline - 5)
               for x in range(SCREEN_W - PANEL_W + 12, SCREEN_W - PANEL_W + 200)]
        assert min(sum(p) for p in row) < 3 * 60, f"no text near baseline {baseline}"
    assert agent.proc.poll() is None, "the agent ended"
    assert "failed to initialize gl package" not in agent.log()
