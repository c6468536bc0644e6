"""The installers under Wine. The per-user one: install, start at logon, self-update in
place, upgrade, downgrade, repair and uninstall; and one agent per session. The
per-machine one: install into Program Files with the HKLM Run value, updates left to the
installer, upgrade and uninstall."""

import os
import re
import shutil
import subprocess

import pytest

from checks import PANEL_H, check_default_panel, wait_panel
from harness import ROOT, header, sha256, wait_for, wait_for_the_name_to_pass

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
MACHINE_RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PRODUCTS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UserData"
DOWNGRADE_MESSAGE = "A newer version of Quorvel Agent is already installed."


def install(agent, msi):
    assert agent.msiexec("/i", msi, "/qn") == 0
    run = agent.reg_values(RUN_KEY, "QuorvelAgent")
    assert len(run) == 1, run
    return run[0]


def installed_path(agent, run_value):
    assert run_value.startswith('"') and run_value.endswith('"'), run_value
    return agent.unix_path(run_value[1:-1])


def versions(agent):
    return agent.reg_values(PRODUCTS, "DisplayVersion")


def sibling_files():
    """What the agent may leave beside agent.exe, by the list the installers are built
    from."""
    with open(os.path.join(ROOT, "src", "internal", "app", "api", "update", "detail",
                           "update_files.h")) as f:
        text = f.read()
    body = text[text.index("kSiblingSuffixes = {"):]
    suffixes = re.findall(r'"(\.[^"]+)"', body[:body.index("};")])
    assert {".new", ".old", ".up"} <= set(suffixes), suffixes
    return [".agent.exe" + s for s in suffixes]


def leave_sibling_files(agent, folder):
    """Every file of the list, the old executable hidden as the agent hides it."""
    for name in sibling_files():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(b"left")
    agent.wine("attrib", "+h", agent.wine_path(os.path.join(folder, ".agent.exe.old")))


def test_msi_installs_per_user_and_the_run_value_starts_the_agent(server, make_agent, msi,
                                                                  agent_exe):
    agent = make_agent(None).with_windows_10()
    run_value = install(agent, msi)
    local = agent.wine("cmd", "/c", "echo %LOCALAPPDATA%").decode().strip()
    assert run_value == f'"{local}\\Programs\\Quorvel Agent\\agent.exe"'
    exe = installed_path(agent, run_value)
    assert sha256(exe) == sha256(agent_exe)

    agent.start(run_value)
    report = wait_for(lambda: server.reports(), 60, "a report")[0]
    assert header(report, "User-Agent") == "QuorvelInfo/1.0.0.4 windows/10"


def test_installed_agent_updates_in_place_and_uninstall_leaves_nothing(
        server, make_agent, msi, agent_next):
    agent = make_agent(None).with_windows_10()
    run_value = install(agent, msi)
    exe = installed_path(agent, run_value)
    folder = os.path.dirname(exe)
    with open(agent_next, "rb") as f:
        server.put_file("agent.exe", f.read())
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent.exe",
                       "checksum": sha256(agent_next)})
    agent.start(run_value)
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(exe, agent_next)
    wait_for(lambda: any(header(r, "User-Agent") == "QuorvelInfo/1.0.0.5 windows/10"
                         for r in server.reports()), 60, "a report from the new version")
    agent.kill()

    # Whatever the agent may leave: every file of the list (the hidden old file kept
    # while the old process ran, a new file of an interrupted update, ...) and the log
    # folder.
    leave_sibling_files(agent, folder)
    log_folder = os.path.join(os.path.dirname(os.path.dirname(folder)), "Quorvel Agent")
    os.makedirs(log_folder, exist_ok=True)
    for name in ("agent.log", "agent.log.1"):
        with open(os.path.join(log_folder, name), "w") as f:
            f.write("2026/01/01 00:00:00 Send API\n")

    assert agent.msiexec("/x", msi, "/qn") == 0
    assert not os.path.exists(folder), os.listdir(folder)
    assert not os.path.exists(log_folder), os.listdir(log_folder)
    assert agent.reg_values(RUN_KEY, "QuorvelAgent") == []
    assert versions(agent) == []


def test_newer_msi_upgrades_older_is_refused_same_repairs(make_agent, msi, msi_next,
                                                          agent_next):
    agent = make_agent(None)
    exe = installed_path(agent, install(agent, msi))
    # Windows Installer compares three fields: 1.0.0.x is installed as 1.0.x.
    assert versions(agent) == ["1.0.4"]

    install(agent, msi_next)
    assert versions(agent) == ["1.0.5"]
    assert sha256(exe) == sha256(agent_next)

    assert agent.msiexec("/i", msi, "/qn") != 0
    assert versions(agent) == ["1.0.5"]
    assert sha256(exe) == sha256(agent_next)
    table = subprocess.run(["msiinfo", "export", msi, "LaunchCondition"], check=True,
                           capture_output=True, text=True).stdout
    assert DOWNGRADE_MESSAGE in table

    os.remove(exe)
    install(agent, msi_next)
    assert sha256(exe) == sha256(agent_next)
    assert versions(agent) == ["1.0.5"]


def test_repair_keeps_a_newer_file_and_replaces_an_older_one(make_agent, msi, msi_next,
                                                              agent_exe, agent_next):
    repair = ("REINSTALL=ALL", "REINSTALLMODE=omus", "/qn")
    # What a self-update to 1.0.0.5 leaves is newer than the packaged 1.0.0.4: kept.
    agent = make_agent(None)
    exe = installed_path(agent, install(agent, msi))
    shutil.copyfile(agent_next, exe)
    assert agent.msiexec("/i", msi, *repair) == 0
    assert sha256(exe) == sha256(agent_next)
    # A missing file comes back.
    os.remove(exe)
    assert agent.msiexec("/i", msi, *repair) == 0
    assert sha256(exe) == sha256(agent_exe)

    # An older file than the packaged one is replaced.
    newer = make_agent(None)
    exe = installed_path(newer, install(newer, msi_next))
    shutil.copyfile(agent_exe, exe)
    assert newer.msiexec("/i", msi_next, *repair) == 0
    assert sha256(exe) == sha256(agent_next)


def test_a_second_agent_leaves_and_the_first_keeps_running(server, make_agent):
    agent = make_agent().with_windows_10().start()
    wait_for(lambda: server.reports(), 60, "a report")
    first = agent.proc
    first_log = agent.log_path
    agent.start()
    assert agent.wait_exit(60) == 0
    assert agent.log_lines() == ["already running"]
    assert first.poll() is None, "the first agent stopped"
    with open(first_log, "rb") as f:
        assert b"already running" not in f.read()


def machine_install(agent, msi):
    """Installs the per-machine package; returns its Run value and the program folder."""
    assert agent.msiexec("/i", msi, "/qn") == 0
    run = agent.reg_values(MACHINE_RUN_KEY, "QuorvelAgent")
    assert len(run) == 1, run
    assert agent.reg_values(RUN_KEY, "QuorvelAgent") == []
    return run[0], os.path.dirname(installed_path(agent, run[0]))


def arp_entries(agent):
    """The Add/Remove Programs entries of the agent, by their DisplayName."""
    return [v for v in agent.reg_values(UNINSTALL_KEY, "DisplayName") if v == "Quorvel Agent"]


def test_machine_msi_installs_for_every_user_and_leaves_updates_to_the_installer(
        server, screen, make_agent, msi_machine_often, agent_next):
    agent = make_agent(None).with_windows_10()
    run_value, folder = machine_install(agent, msi_machine_often)
    programs = agent.wine("cmd", "/c", "echo %ProgramFiles%").decode().strip()
    assert run_value == f'"{programs}\\Quorvel Agent\\agent.exe"'
    exe = os.path.join(folder, "agent.exe")
    packaged = sha256(exe)
    # No Modify or Repair in Add/Remove Programs.
    for name in ("NoModify", "NoRepair"):
        assert agent.reg_values(UNINSTALL_KEY, name) == ["0x1"], name

    # Wine lets this process write Program Files: the place alone must keep it from
    # updating itself.
    with open(agent_next, "rb") as f:
        server.put_file("agent.exe", f.read())
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent.exe",
                       "checksum": sha256(agent_next)})
    agent.start(run_value)
    wait_panel(screen, PANEL_H)
    check_default_panel(screen.grab())
    # This build reports every 5 s: each answer offers the update again.
    wait_for(lambda: len(server.reports()) >= 3, 60, "three reports")
    assert agent.proc.poll() is None, agent.log()
    assert agent.log_lines().count("update left to the package manager") == 1, agent.log()
    assert [r["path"] for r in server.requests() if r["path"].startswith("/files/")] == []
    assert sorted(os.listdir(folder)) == ["agent.exe"]
    assert sha256(exe) == packaged


def test_machine_msi_reinstalls_and_upgrades_to_one_entry_one_file_one_value(
        make_agent, msi_machine, msi_machine_next, msi, agent_exe, agent_next):
    agent = make_agent(None)
    steps = [(msi_machine, agent_exe, "1.0.4"), (msi_machine, agent_exe, "1.0.4"),
             (msi_machine_next, agent_next, "1.0.5"), (msi_machine_next, agent_next, "1.0.5")]
    for package, exe, version in steps:
        _, folder = machine_install(agent, package)
        assert versions(agent) == [version], package
        assert arp_entries(agent) == ["Quorvel Agent"]
        assert os.listdir(folder) == ["agent.exe"]
        assert sha256(os.path.join(folder, "agent.exe")) == sha256(exe)

    # An older package is refused and changes nothing.
    assert agent.msiexec("/i", msi_machine, "/qn") != 0
    assert versions(agent) == ["1.0.5"]
    # The per-user package is another product: it neither upgrades nor removes this one.
    assert agent.msiexec("/i", msi, "/qn") == 0
    assert sorted(versions(agent)) == ["1.0.4", "1.0.5"]
    assert len(agent.reg_values(MACHINE_RUN_KEY, "QuorvelAgent")) == 1


@pytest.mark.parametrize("running", [False, True], ids=["stopped", "running"])
def test_machine_msi_uninstall_leaves_nothing(server, make_agent, msi_machine, running):
    agent = make_agent(None).with_windows_10()
    run_value, folder = machine_install(agent, msi_machine)
    if running:
        agent.start(run_value)
        wait_for(lambda: server.reports(), 60, "a report")
    leave_sibling_files(agent, folder)

    # 3010: done, but a file in use goes at the next restart.
    assert agent.msiexec("/x", msi_machine, "/qn") in (0, 3010)
    assert agent.reg_values(MACHINE_RUN_KEY, "QuorvelAgent") == []
    assert arp_entries(agent) == [] and versions(agent) == []
    if running:
        assert agent.proc.poll() is None, "the uninstall ended the agent"
        agent.kill()
        # The restart that finishes what Windows deferred.
        agent.wine("wineboot", "--restart")
        left = os.listdir(folder) if os.path.exists(folder) else []
        if left == ["agent.exe"] and not pending_removals(agent):
            pytest.xfail("Wine's installer neither deletes a running program nor defers its "
                         "removal to the restart, as Windows does; all else is gone")
    assert not os.path.exists(folder), os.listdir(folder)


def test_machine_msi_keeps_its_folder(make_agent, msi_machine):
    """A folder given on the command line is refused: outside Program Files, users may
    write it, and every user's logon would run what they put there."""
    agent = make_agent(None)
    drive_c = agent.unix_path("C:\\")
    outside = os.path.join(drive_c, "Quorvel Agent")
    # One argument: Wine quotes it whole on msiexec's command line, which msiexec takes as
    # it takes INSTALLFOLDER="C:\Quorvel Agent".
    status = agent.msiexec("/i", msi_machine, "INSTALLFOLDER=C:\\Quorvel Agent", "/qn")
    assert not os.path.exists(outside), os.listdir(outside)
    assert status != 0
    assert agent.reg_values(MACHINE_RUN_KEY, "QuorvelAgent") == []
    assert arp_entries(agent) == [] and versions(agent) == []
    # Without it, the same package installs where it belongs.
    _, folder = machine_install(agent, msi_machine)
    programs = agent.wine("cmd", "/c", "echo %ProgramFiles%").decode().strip()
    assert folder == agent.unix_path(programs + "\\Quorvel Agent")
    assert not os.path.exists(outside)


def pending_removals(agent):
    """What waits for the next restart (Windows' PendingFileRenameOperations)."""
    out = agent.wine("reg", "query", r"HKLM\System\CurrentControlSet\Control\Session Manager",
                     "/v", "PendingFileRenameOperations", check=False)
    return "Quorvel Agent" in out.decode("utf-8", "replace")
