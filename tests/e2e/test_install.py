"""The per-user installer under Wine: install, start at logon, self-update in place,
upgrade, downgrade, repair and uninstall; and one agent per session."""

import os
import shutil
import subprocess

from harness import header, sha256, wait_for, wait_for_the_name_to_pass

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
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

    # Whatever the agent may leave: the hidden old file (kept while the old process
    # ran), a new file of an interrupted update, and the log folder.
    old = os.path.join(folder, ".agent.exe.old")
    if not os.path.exists(old):
        with open(old, "wb") as f:
            f.write(b"old")
    agent.wine("attrib", "+h", agent.wine_path(old))
    with open(os.path.join(folder, ".agent.exe.new"), "wb") as f:
        f.write(b"partial")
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
