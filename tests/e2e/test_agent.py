"""The complete agent end to end, on either platform: the Windows executable under Wine,
or the native Linux one under Xvfb (--native). Each case takes the `platform` fixture;
a case that only one platform has is marked `only_on`."""

import json
import os
import re
import shutil
import stat
import subprocess
import time

import pytest

from checks import PANEL_H, PANEL_W, check_default_panel, first_report, panel_box, wait_panel
from harness import SCREEN_W, header, sha256, wait_for, wait_for_the_name_to_pass
from platforms import ipv6_of_interface_with

KEY_ORDER = ["mac", "ip", "ipv6", "host-name", "user-login", "user-name", "os-type",
             "os-version", "os-builds", "baseboard", "memory", "cpu", "disk"]

only_on_windows = pytest.mark.only_on("windows")


def test_start_up_reports_once_with_the_document_and_headers(server, platform):
    agent = platform.agent()
    machine_id = platform.machine_id(agent)
    agent.start()
    report = first_report(server)
    agent.wait_log("Send API")

    lines = agent.log_lines()
    assert lines[0] == f"uuid: {machine_id}, version: 1.0.0.4"
    assert "Send API" in lines

    assert report["path"] == f"/host-client/{machine_id}"
    assert report["query"] == "show-settings=true"
    assert header(report, "Project-Code") == "QRVL"
    assert header(report, "Content-Type") == "application/json"
    assert header(report, "User-Agent") == platform.user_agent("1.0.0.4")
    body = bytes.fromhex(report["body_hex"])
    assert not body.endswith(b"\n")
    document = json.loads(body, object_pairs_hook=lambda pairs: pairs)
    assert [k for k, _ in document] == KEY_ORDER
    values = json.loads(body)
    assert values["os-type"] == platform.name and values["os-version"] == platform.os_version()
    assert re.fullmatch(r"\d+\.\d+\.\d+\.\d+", values["ip"]) or values["ip"] == "-"
    if platform.name == "linux":
        check_linux_facts(values)

    time.sleep(12)  # two more report steps: nothing changed, so nothing is sent
    assert len(server.reports()) == 1


def check_linux_facts(values):
    """The facts that this machine's own view confirms."""
    assert values["os-builds"] == os.uname().release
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


def test_panel_sits_in_the_top_right_corner(server, screen, platform, workdir):
    platform.agent().start()
    wait_panel(screen, PANEL_H)
    screen.save(os.path.join(workdir, "panel.png"))
    check_default_panel(screen.grab())


def test_settings_grow_and_shrink_the_panel(server, screen, platform):
    agent = platform.agent().start()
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


def test_update_replaces_the_executable_and_restarts(server, platform, agent_next):
    agent = platform.agent().start()
    first_report(server)
    with open(agent_next, "rb") as f:
        server.put_file(platform.exe, f.read())
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/{platform.exe}",
                       "checksum": sha256(agent_next)})
    agent.kill()
    agent.start()
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(agent.path, agent_next)
    if platform.name == "linux":
        assert stat.S_IMODE(os.stat(agent.path).st_mode) == agent.MODE
    wait_for(lambda: any(header(r, "User-Agent") == platform.user_agent("1.0.0.5")
                         for r in server.reports()), 60, "a report from the new version")
    name = os.path.basename(agent.path)
    for leftover in (f".{name}.new", f".{name}.old", f".{name}.up"):
        assert not os.path.exists(os.path.join(agent.dir, leftover))


def test_missing_machine_id_is_fatal(server, platform):
    agent = platform.hide_machine_id(platform.agent()).start()
    assert agent.wait_exit(60) == 1
    lines = agent.log_lines()
    assert len(lines) == 1 and lines[0].startswith("machineid: "), lines
    assert server.requests() == []


def test_missing_os_version_is_fatal_after_the_identity_line(server, platform):
    agent = platform.agent_without_os_version()
    machine_id = platform.machine_id(agent)
    agent.start()
    assert agent.wait_exit(60) == 1
    lines = agent.log_lines()
    assert len(lines) == 2 and lines[0] == f"uuid: {machine_id}, version: 1.0.0.4", lines
    if platform.name == "linux":
        assert "os-release" in lines[1], lines
    time.sleep(2)
    assert server.requests() == []


def test_without_standard_error_the_log_goes_to_a_file(server, platform, workdir):
    agent = platform.agent()
    machine_id = platform.machine_id(agent)
    platform.start_without_stderr(agent)
    first_report(server)
    lines = wait_for(lambda: "Send API" in agent.log_file_lines() and agent.log_file_lines(),
                     60, "Send API in the log file")
    shutil.copyfile(agent.log_file_path(), os.path.join(workdir, "agent.log"))
    assert lines[0] == f"uuid: {machine_id}, version: 1.0.0.4"
    assert agent.log_lines() == [], "the agent had no standard error to write to"


@only_on_windows
def test_wrong_checksum_changes_nothing(server, platform, agent_next):
    agent = platform.agent()
    before = sha256(agent.path)
    with open(agent_next, "rb") as f:
        server.put_file("agent.exe", f.read())
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent.exe",
                       "checksum": "00" * 32})
    agent.start()
    wait_for(lambda: any(r["path"] == "/files/agent.exe" for r in server.requests()), 60,
             "the download")
    agent.wait_log("update rejected: checksum of the download does not match", 60)
    assert agent.proc.poll() is None, "the agent stopped"
    assert sha256(agent.path) == before
    assert not os.path.exists(os.path.join(agent.dir, ".agent.exe.old"))


def minisign(release_key, data, workdir, comment="quorvel-agent windows-x86_64 1.0.0.5"):
    """The signature the minisign tool makes for `data` with the release key, with the
    trusted comment a release carries."""
    path = os.path.join(workdir, "signed.exe")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", release_key, "-m", path, "-x", path + ".minisig",
                    "-t", comment],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return f.read()


@only_on_windows
def test_signed_build_installs_a_signed_update(server, platform, agent_next, agent_keyed,
                                               release_key, workdir):
    agent = platform.agent(agent_keyed)
    with open(agent_next, "rb") as f:
        new_bytes = f.read()
    server.put_file("agent.exe", new_bytes)
    server.put_file("agent.exe.minisig", minisign(release_key, new_bytes, workdir))
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent.exe",
                       "checksum": sha256(agent_next)})
    agent.start()
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(agent.path, agent_next)
    assert any(r["path"] == "/files/agent.exe.minisig" for r in server.requests())
    wait_for(lambda: any(header(r, "User-Agent") == platform.user_agent("1.0.0.5")
                         for r in server.reports()), 60, "a report from the new version")


@only_on_windows
def test_signed_build_refuses_a_bad_signature(server, platform, agent_next, agent_keyed,
                                              release_key, workdir):
    agent = platform.agent(agent_keyed)
    before = sha256(agent.path)
    with open(agent_next, "rb") as f:
        new_bytes = f.read()
    # A valid signature, but of other bytes.
    server.put_file("agent.exe", new_bytes)
    server.put_file("agent.exe.minisig", minisign(release_key, new_bytes + b"!", workdir))
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent.exe",
                       "checksum": sha256(agent_next)})
    agent.start()
    agent.wait_log("update rejected: signature does not match the file", 90)
    assert agent.proc.poll() is None, "the agent stopped"
    assert sha256(agent.path) == before
    for name in (".agent.exe.new", ".agent.exe.old"):
        assert not os.path.exists(os.path.join(agent.dir, name))
    time.sleep(3)
    assert agent.proc.poll() is None, "the agent stopped"


@only_on_windows
def test_a_restarted_agent_reports_at_once(server, platform):
    agent = platform.agent().start()
    first_report(server)
    agent.kill()
    agent.start()
    wait_for(lambda: len(server.reports()) == 2, 60, "a second report")


@only_on_windows
def test_a_log_folder_that_cannot_be_made_leaves_the_agent_running(server, platform):
    agent = platform.agent()
    # A file where the log folder belongs.
    blocker = os.path.join(agent.local_app_data(), "Quorvel Agent")
    with open(blocker, "w") as f:
        f.write("in the way")
    platform.start_without_stderr(agent)
    first_report(server)
    time.sleep(6)  # at least one more report step
    assert agent.proc.poll() is None, "the agent stopped"
    with open(blocker) as f:
        assert f.read() == "in the way"


def text_bands(image, x0, x1, y0, y1):
    """The runs of rows (first, last) in which text darkens the panel between x0 and x1."""
    bands = []
    for y in range(y0, y1):
        if min(sum(image.pixel(x, y)) for x in range(x0, x1)) < 3 * 60:
            if bands and bands[-1][1] == y - 1:
                bands[-1][1] = y
            else:
                bands.append([y, y])
    return [tuple(b) for b in bands]


@only_on_windows
def test_at_200_percent_the_text_fills_the_larger_panel(server, screen, platform, workdir):
    platform.agent().with_dpi(192).start()
    width, height = 2 * PANEL_W, 2 * PANEL_H
    want = (SCREEN_W - width, 0, SCREEN_W, height)
    wait_for(lambda: panel_box(screen) == want, 60,
             f"the panel at {want}, last seen at {panel_box(screen)}", step=0.5)
    screen.save(os.path.join(workdir, "panel-200.png"))
    left = SCREEN_W - width
    bands = text_bands(screen.grab(), left + 24, left + 400, 0, height)
    # Four lines at baselines 60, 120, 180 and 240: each band reaches from about a
    # capital's height (26 px at 36 px) above its baseline to a descender below it.
    assert len(bands) == 4, bands
    for (top, bottom), baseline in zip(bands, (60, 120, 180, 240)):
        assert baseline - 36 <= top <= baseline - 18, (bands, baseline)
        assert baseline - 3 <= bottom <= baseline + 12, (bands, baseline)
