"""What the end-to-end suites look for in what the agent did, on either platform: its
first report on the server, and its panel on the screen."""

from harness import SCREEN_W, wait_for

PANEL_W, PANEL_H = 420, 135


def first_report(server, timeout=60):
    return wait_for(lambda: server.reports(), timeout, "a report")[0]


def panel_box(screen):
    return screen.grab().bbox()


def wait_panel(screen, height, timeout=60):
    want = (SCREEN_W - PANEL_W, 0, SCREEN_W, height)
    return wait_for(lambda: panel_box(screen) == want, timeout,
                    f"the panel at {want}, last seen at {panel_box(screen)}", step=0.5)


def check_default_panel(image):
    """The panel with the default settings: its background and four lines of text."""
    # The default background 255,255,255,100 over the black desktop, away from the text.
    r, g, b = image.pixel(SCREEN_W - 8, PANEL_H - 4)
    assert all(abs(c - 100) <= 2 for c in (r, g, b)), (r, g, b)
    # Text in the default colour 0,0,0,180 darkens the panel near each baseline.
    for baseline in (30, 60, 90, 120):
        row = [image.pixel(x, baseline - 5)
               for x in range(SCREEN_W - PANEL_W + 12, SCREEN_W - PANEL_W + 200)]
        assert min(sum(p) for p in row) < 3 * 60, f"no text near baseline {baseline}"
