"""The complete agent, as a native Linux executable under Xvfb, end to end."""

import json
import os
import re
import stat
import subprocess
import time

from harness import SCREEN_W, header, sha256, wait_for
from test_agent import KEY_ORDER, PANEL_H, PANEL_W, first_report, wait_panel

MACHINE_ID_FILES = ("/etc/machine-id", "/var/lib/dbus/machine-id")
OS_RELEASE_FILES = ("/etc/os-release", "/usr/lib/os-release")


def machine_id():
    for path in MACHINE_ID_FILES:
        try:
            with open(path) as f:
                value = f.readline().strip()
        except OSError:
            continue
        if value:
            return value
    raise AssertionError("this machine has no machine-id")


def os_major():
    for path in OS_RELEASE_FILES:
        try:
            with open(path) as f:
                text = f.read()
        except OSError:
            continue
        m = re.search(r"^VERSION_ID=[\"']?(\d+)", text, re.M)
        return m.group(1) if m else str(int(os.uname().release.split(".")[0]))
    raise AssertionError("this machine has no os-release")


def ipv6_of_interface_with(ip):
    """The IPv6 addresses of the interface that carries ip, as the system lists them."""
    links = json.loads(subprocess.run(["ip", "-j", "address", "show"], check=True,
                                      capture_output=True, text=True).stdout)
    for link in links:
        infos = link.get("addr_info", [])
        if any(a["family"] == "inet" and a["local"] == ip for a in infos):
            return [a["local"].upper() for a in infos if a["family"] == "inet6"]
    return []


def test_start_up_reports_once_with_the_document_and_headers(server, make_agent):
    agent = make_agent().start()
    report = first_report(server)
    agent.wait_log("Send API")
    major = os_major()

    lines = agent.log_lines()
    assert lines[0] == f"uuid: {machine_id()}, version: 1.0.0.4"
    assert "Send API" in lines

    assert report["path"] == f"/host-client/{machine_id()}"
    assert report["query"] == "show-settings=true"
    assert header(report, "Project-Code") == "QRVL"
    assert header(report, "Content-Type") == "application/json"
    assert header(report, "User-Agent") == f"QuorvelInfo/1.0.0.4 linux/{major}"
    body = bytes.fromhex(report["body_hex"])
    document = json.loads(body, object_pairs_hook=lambda pairs: pairs)
    assert [k for k, _ in document] == KEY_ORDER
    values = json.loads(body)
    assert values["os-type"] == "linux" and values["os-version"] == major
    assert values["os-builds"] == os.uname().release
    assert re.fullmatch(r"\d+\.\d+\.\d+\.\d+", values["ip"]) or values["ip"] == "-"

    # Where the outbound interface has an IPv6 address, that is the second address.
    expected = ipv6_of_interface_with(values["ip"])
    if expected:
        assert values["ipv6"] in expected, (values["ipv6"], expected)
    # Drives only: every entry has a size; the memory list is absent or adds up.
    assert all(d["size_bytes"] > 0 for d in values["disk"]), values["disk"]
    memory = values["memory"]
    if memory["modules"] is None:
        assert memory["total_physical_bytes"] == 0
    else:
        assert memory["total_physical_bytes"] == sum(m["size_bytes"] for m in memory["modules"])

    time.sleep(12)  # two more report steps: nothing changed, so nothing is sent
    assert len(server.reports()) == 1


def test_panel_sits_in_the_top_right_corner(server, screen, make_agent, workdir):
    make_agent().start()
    wait_panel(screen, PANEL_H)
    screen.save(os.path.join(workdir, "panel.png"))
    image = screen.grab()
    # The default background 255,255,255,100 over the black desktop, away from the text.
    r, g, b = image.pixel(SCREEN_W - 8, PANEL_H - 4)
    assert all(abs(c - 100) <= 2 for c in (r, g, b)), (r, g, b)
    # Text in the default colour 0,0,0,180 darkens the panel near each baseline.
    for baseline in (30, 60, 90, 120):
        row = [image.pixel(x, baseline - 5) for x in range(SCREEN_W - PANEL_W + 12,
                                                            SCREEN_W - PANEL_W + 200)]
        assert min(sum(p) for p in row) < 3 * 60, f"no text near baseline {baseline}"


def test_settings_grow_and_shrink_the_panel(server, screen, make_agent):
    agent = make_agent().start()
    wait_panel(screen, PANEL_H)
    server.set_settings({"city-phone": "+7 (495) 000-00-00",
                         "information": "first\nsecond\nthird",
                         "background-color": "#204080c8", "text-color": "#ffffff",
                         "information-color": "#ffff00"})
    # The next report comes only on a change or after 20 minutes: restart to get one.
    agent.kill()
    agent.start()
    wait_panel(screen, 270)
    image = screen.grab()
    # The background 32,64,128 at 200/255 over black.
    r, g, b = image.pixel(SCREEN_W - 8, 200)
    assert abs(r - 25) <= 2 and abs(g - 50) <= 2 and abs(b - 100) <= 2, (r, g, b)
    yellow = [image.pixel(x, y) for y in range(175, 200)
              for x in range(SCREEN_W - PANEL_W + 12, SCREEN_W - PANEL_W + 120)]
    assert any(p[0] > 180 and p[1] > 180 and p[2] < 120 for p in yellow), "no yellow text"

    server.set_settings({"city-phone": "", "information": ""})
    agent.kill()
    agent.start()
    wait_panel(screen, PANEL_H)


def test_update_replaces_the_file_keeping_its_mode_and_restarts(server, make_agent, agent_next):
    agent = make_agent().start()
    first_report(server)
    with open(agent_next, "rb") as f:
        server.put_file("agent", f.read())
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent",
                       "checksum": sha256(agent_next)})
    agent.kill()
    agent.start()
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    assert sha256(agent.path) == sha256(agent_next)
    assert stat.S_IMODE(os.stat(agent.path).st_mode) == agent.MODE
    wait_for(lambda: any(header(r, "User-Agent") == f"QuorvelInfo/1.0.0.5 linux/{os_major()}"
                         for r in server.reports()), 60, "a report from the new version")


def test_missing_machine_id_is_fatal(server, make_agent):
    agent = make_agent().hide(*MACHINE_ID_FILES).start()
    assert agent.wait_exit(60) == 1
    lines = agent.log_lines()
    assert len(lines) == 1 and lines[0].startswith("machineid: "), lines
    assert server.requests() == []


def test_missing_os_release_is_fatal_after_the_identity_line(server, make_agent):
    agent = make_agent().hide(*OS_RELEASE_FILES).start()
    assert agent.wait_exit(60) == 1
    lines = agent.log_lines()
    assert len(lines) == 2 and lines[0] == f"uuid: {machine_id()}, version: 1.0.0.4", lines
    assert "os-release" in lines[1], lines
    time.sleep(2)
    assert server.requests() == []


def test_without_standard_error_the_log_goes_to_a_file(server, make_agent):
    agent = make_agent().start(without_stderr=True)
    first_report(server)
    lines = wait_for(lambda: "Send API" in agent.log_file_lines() and agent.log_file_lines(),
                     60, "Send API in the log file")
    assert lines[0] == f"uuid: {machine_id()}, version: 1.0.0.4"
    assert agent.log_lines() == [], "the agent had no standard error to write to"
