"""The self-update's trial, end to end: the old agent keeps its file until the new version
has come up, and puts it back when that version exits at once or never comes up. The
old agent here is a build with a short trial time and frequent reports."""

import hashlib
import os
import signal

import pytest

from checks import PANEL_H, first_report, wait_panel
from harness import header, sha256, wait_for, wait_for_the_name_to_pass
from observe import peak_memory_kib, wine_processes

NEW_VERSION = "1.0.0.5"

only_on_linux = pytest.mark.only_on("linux")


def agent_name(agent):
    return os.path.basename(agent.path)


def leftovers(agent):
    name = agent_name(agent)
    return [f for f in (f".{name}.new", f".{name}.old", f".{name}.up", f".{name}.trial")
            if os.path.exists(os.path.join(agent.dir, f))]


def stat_fields(path):
    """The fields of a /proc stat file after the command's name; None once it is gone."""
    try:
        with open(path) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def alive(pid):
    """Whether any thread of the process still runs. A killed process's first thread is a
    zombie at once while its other threads are still ending, and its descriptors (the
    session lock's among them) close only when the last of them has ended."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return False
    return any((fields := stat_fields(f"/proc/{pid}/task/{tid}/stat")) and
               fields[0] not in ("Z", "X") for tid in threads)


def group_processes(agent):
    """The live processes of the agent's own process group (native)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        fields = stat_fields(f"/proc/{entry}/stat")
        if fields and int(fields[2]) == agent.proc.pid and alive(entry):
            pids.append(int(entry))
    return pids


def downloads(server, name):
    return [r for r in server.requests() if r["path"] == f"/files/{name}"]


def reports_since(server, count, version="1.0.0.4"):
    return [r for r in server.reports()[count:]
            if (header(r, "User-Agent") or "").startswith(f"QuorvelInfo/{version} ")]


def offer(server, agent, data, checksum=None):
    server.put_file(agent_name(agent), data)
    server.set_update({"version": NEW_VERSION, "url": f"{server.base}/files/{agent_name(agent)}",
                       "checksum": hashlib.sha256(data).hexdigest() if checksum is None
                       else checksum})


def expect_rolled_back(server, platform, agent, before, why):
    line = f"update rejected: version {NEW_VERSION} did not come up: {why}"
    agent.wait_log(line, 120)
    assert agent.proc.poll() is None, "the old agent ended"
    assert sha256(agent.path) == before
    # The failed version is recorded and its file removed just after that line (under
    # Wine that takes a noticeable moment); a removal refused and left to a retry says so.
    wait_for(lambda: leftovers(agent) == [], 5, "the new file removed")
    assert not [l for l in agent.log_lines() if l.startswith("update: ")]
    if platform.name == "linux":
        # The old agent's supervisor and worker, nothing of the new version.
        old = {agent.proc.pid, agent.wait_worker()}
        wait_for(lambda: set(group_processes(agent)) == old, 20, "the new version gone")
    assert len([l for l in agent.log_lines() if l.startswith("update rejected")]) == 1
    # It goes on as the agent: it reports, and the offer is not downloaded again.
    count = len(server.reports())
    wait_for(lambda: reports_since(server, count), 60, "a report of the old agent")
    assert len(downloads(server, agent_name(agent))) == 1
    assert "stop apps" not in agent.log_lines()


def test_a_version_that_exits_at_once_is_rolled_back(server, platform, agent_trial, agent_next):
    agent = platform.agent(agent_trial).start()
    first_report(server)
    before = sha256(agent.path)
    if platform.name == "linux":
        # A program that carries the marker of the offered version and exits at once.
        new, status = (b"#!/bin/sh\nexit 3\n# QUORVEL-AGENT-VERSION=" + NEW_VERSION.encode()
                       + b"\0\n"), 3
    else:
        # The running agent has read its machine identifier; a new start cannot, and
        # exits with status 1 at once.
        platform.hide_machine_id(agent)
        with open(agent_next, "rb") as f:
            new, status = f.read(), 1
    offer(server, agent, new)
    expect_rolled_back(server, platform, agent, before, f"it ended with status {status}")


def test_a_version_that_never_comes_up_is_rolled_back(server, platform, agent_trial,
                                                      agent_unreachable):
    agent = platform.agent(agent_trial).start()
    first_report(server)
    before = sha256(agent.path)
    # It starts and draws its panel, but its reports never reach a server.
    with open(agent_unreachable, "rb") as f:
        offer(server, agent, f.read())
    expect_rolled_back(server, platform, agent, before, "it did not come up within 10 s")


def shell_release(script):
    """A program of the offered version: a shell script carrying the version marker."""
    return (b"#!/bin/sh\n" + script + b"\n# QUORVEL-AGENT-VERSION=" + NEW_VERSION.encode()
            + b"\0\n")


def failing_release(request, platform, kind):
    """A release of the offered version that never comes up: it exits with status 3 after
    a second ("exits"), or hangs. Native: a shell script; Windows: a small program with
    the offered version in its version resource."""
    if platform.name == "linux":
        return shell_release(b"sleep 1; exit 3" if kind == "exits" else b"exec sleep 600")
    with open(request.getfixturevalue(f"release_{kind}"), "rb") as f:
        return f.read()


def kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def new_version_running(platform, agent):
    """The new version's process is on trial (natively, a script's shell may have started
    its own child)."""
    if platform.name == "linux":
        # Beside the old agent's supervisor and worker.
        return len(group_processes(agent)) >= 3
    # Wine names a process after its image (15 characters at most, enough here).
    return f".{agent_name(agent)}.new" in wine_processes(agent.prefix).values()


def kill_old_agent(platform, agent):
    """SIGKILL for the old agent alone, its supervisor and its worker, as a crash of the
    whole agent or the task manager ends it; the new version's processes live on."""
    pids = list(agent.agent_processes())
    assert len(pids) == 2, f"the old agent's processes: {pids}"
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    agent.proc.wait(20)


def log_off(platform, agent):
    """Every process of the user killed at once: natively the agent's process group, under
    Wine every process of the prefix."""
    if platform.name == "linux":
        kill_group(agent.proc.pid)
        agent.proc.wait(20)
        # A killed process lets its session lock go only once its last thread has ended; a
        # start before that would find the lock taken ("already running").
        wait_for(lambda: not group_processes(agent), 20, "the agent's processes gone")
    else:
        agent.kill()


def start_again_reports_as(server, agent, version):
    """The next start of the executable's name runs, and reports as `version`."""
    count = len(server.reports())
    agent.start()
    wait_for(lambda: reports_since(server, count, version), 60,
             f"a report of the next start as {version}")
    assert agent.proc.poll() is None


@pytest.mark.parametrize("release", ["exits", "hangs", "good"])
def test_the_old_agent_killed_during_the_trial(request, server, platform, agent_trial,
                                               agent_next, release):
    agent = platform.agent(agent_trial).start()
    first_report(server)
    before = sha256(agent.path)
    if release == "good":
        with open(agent_next, "rb") as f:
            data = f.read()
    else:
        data = failing_release(request, platform, release)
    offer(server, agent, data)
    wait_for(lambda: new_version_running(platform, agent), 60, "the new version on trial")
    kill_old_agent(platform, agent)
    if release == "good":
        # Up, it takes the session lock and then the executable's name itself. Its line
        # comes after the rename and the folder's sync, so it is waited for with the file.
        try:
            wait_for(lambda: sha256(agent.path) == hashlib.sha256(data).hexdigest()
                     and leftovers(agent) == []
                     and "update: this version now runs under the executable's name" in
                     agent.log_file_lines(), 60, "the new version to take the name")
        finally:
            print("--- log of the new version ---\n" + "\n".join(agent.log_file_lines()))
            print(f"left beside the executable: {leftovers(agent)}; the name holds the new "
                  f"version: {sha256(agent.path) == hashlib.sha256(data).hexdigest()}")
        log_off(platform, agent)
        start_again_reports_as(server, agent, NEW_VERSION)
    else:
        # The name never left the old version: the next start runs it, and removes what
        # the trial left. The offer is withdrawn, so that no new download clears it instead.
        assert sha256(agent.path) == before
        log_off(platform, agent)
        server.set_update({})
        start_again_reports_as(server, agent, "1.0.0.4")
        assert sha256(agent.path) == before
        wait_for(lambda: leftovers(agent) == [], 20, "the leftovers removed")


@pytest.mark.parametrize("moment", ["download", "trial", "up"])
def test_a_logoff_at_any_step_leaves_a_version_that_works(server, platform, agent_trial,
                                                          agent_next, moment):
    """Every process of the user killed at once: while the file comes, while the new
    version is on trial, or once it has reported."""
    agent = platform.agent(agent_trial).start()
    first_report(server)
    before = sha256(agent.path)
    with open(agent_next, "rb") as f:
        data = f.read()
    name = agent_name(agent)
    new_file = os.path.join(agent.dir, f".{name}.new")
    if moment == "download":
        # The file comes slowly: half of it, then a stall.
        server.script_path(f"/files/{name}", [{"body_hex": data.hex(),
                                               "hang_after": len(data) // 2}])
    offer(server, agent, data)
    if moment == "download":
        wait_for(lambda: os.path.exists(new_file), 60, "the download under way")
    elif moment == "trial":
        wait_for(lambda: new_version_running(platform, agent), 60, "the new version on trial")
    else:
        # Its first report answered: it is up, or about to say so.
        wait_for(lambda: reports_since(server, 0, NEW_VERSION), 60, "a report of the new version")
    log_off(platform, agent)
    # Only a verified version ever carries the name.
    assert sha256(agent.path) in (before, hashlib.sha256(data).hexdigest())
    version = NEW_VERSION if sha256(agent.path) != before else "1.0.0.4"
    start_again_reports_as(server, agent, version)


def test_a_logoff_after_the_old_agent_exited_leaves_a_version_that_works(
        request, server, platform, agent_trial, agent_next):
    """Every process of the user killed at once (a logoff) after the old agent has logged
    "stop apps" and exited 0, before the executable's name has passed to the new version.
    Windows, where the new version takes the name: another program holds the name's file,
    so the new version retries its rename with growing pauses. Linux, where the old agent
    passes the name before it exits: the rename of the new file fails (EIO, no cause to
    retry) in both, so the old one exits without it and the new one gives up."""
    agent = platform.agent(agent_trial)
    if platform.name == "linux":
        agent.preload(request.getfixturevalue("fault_shim"), FAULT_RENAME="always")
    agent.start()
    first_report(server)
    before = sha256(agent.path)
    holder = agent.hold("C:\\Agent\\agent.exe") if platform.name == "windows" else None
    with open(agent_next, "rb") as f:
        offer(server, agent, f.read())
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for(lambda: any(line.startswith("update: rename ") for line in agent.log_file_lines()),
             60, "the new version's rename refused")
    if holder:
        assert holder.poll() is None
        agent.kill()
        holder.wait(20)
    else:
        log_off(platform, agent)
    print("--- log of the old agent ---\n" + "\n".join(agent.log_lines()))
    print("--- log of the new version ---\n" + "\n".join(agent.log_file_lines()))
    # The name never left the old version: nothing else ever carried it.
    assert sha256(agent.path) == before
    server.set_update({})
    start_again_reports_as(server, agent, "1.0.0.4")
    assert sha256(agent.path) == before
    wait_for(lambda: leftovers(agent) == [], 20, "the leftovers removed")


def test_after_a_rollback_a_good_offer_is_installed(request, server, platform, agent_trial,
                                                    agent_next):
    agent = platform.agent(agent_trial).start()
    first_report(server)
    before = sha256(agent.path)
    # Natively the rollback leaves /proc/self/exe naming a deleted file, and the next offer
    # must still find the executable. The failed version's record holds its checksum: the
    # same version with another checksum is tried as any offer.
    offer(server, agent, failing_release(request, platform, "exits"))
    expect_rolled_back(server, platform, agent, before, "it ended with status 3")
    with open(agent_next, "rb") as f:
        offer(server, agent, f.read())
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    if platform.name == "linux":
        assert sha256(agent.path) == sha256(agent_next)
        # The trial's mark goes once the new supervisor holds the session lock, just after.
        wait_for(lambda: leftovers(agent) == [], 20, "no leftovers of the exchange")
    else:
        # The new version takes the name once the old agent has ended.
        wait_for_the_name_to_pass(agent.path, agent_next)
        wait_for(lambda: leftovers(agent) == [], 20, "no leftovers of the exchange")


def test_an_updated_agent_without_standard_error_logs_to_its_file(server, platform,
                                                                  agent_trial, agent_next):
    agent = platform.agent(agent_trial)
    identity = f"uuid: {platform.machine_id(agent)}, version: {NEW_VERSION}"
    platform.start_without_stderr(agent)
    first_report(server)
    with open(agent_next, "rb") as f:
        offer(server, agent, f.read())
    wait_for(lambda: identity in agent.log_file_lines(), 120,
             "the new version's identity line in the log file")
    wait_for(lambda: "stop apps" in agent.log_file_lines(), 60, "stop apps in the log file")
    # At once on Linux; on Windows the new version takes the name once the old one ended.
    wait_for(lambda: sha256(agent.path) == sha256(agent_next), 60,
             "the new version under the executable's name")
    wait_for(lambda: any(header(r, "User-Agent") == platform.user_agent(NEW_VERSION)
                         for r in server.reports()), 60, "a report from the new version")
    assert agent.log_file_lines().count(identity) == 1
    if platform.name == "linux":
        # The old agent hands over and ends; nothing of the exchange is left.
        assert agent.wait_exit(120) == 0
    wait_for(lambda: leftovers(agent) == [], 20, "no leftovers of the exchange")


def test_a_start_is_no_trial_without_its_starters_token(server, platform, agent_trial):
    """The trial's variable, set by hand (setx, ~/.profile), makes no trial, nor does the
    worker's: beside a running agent such a start says "already running" and leaves it
    alone. Not even the token of a mark beside the executable makes a start from the
    executable's name a trial."""
    agent = platform.agent(agent_trial).start()
    first_report(server)
    running, worker = agent.proc, agent.wait_worker()
    token = "0123456789abcdef" * 2
    with open(os.path.join(agent.dir, f".{agent_name(agent)}.trial"), "w") as f:
        f.write(token)
    try:
        for variable, value in [("QUORVEL_AGENT_TRIAL", "1"), ("QUORVEL_AGENT_TRIAL", token),
                                ("QUORVEL_AGENT_WORKER", "1")]:
            agent.env[variable] = value
            agent.start()
            status = agent.wait_exit(60)
            assert agent.log_lines() == ["already running"], (variable, value, agent.log())
            # The supervisor's start ends with 0; a start that took itself for a worker
            # with the worker's own status for it.
            assert status in (0, 82), status
            del agent.env[variable]
            agent.log_file.close()
        assert running.poll() is None, "the running agent ended"
        assert worker in agent.workers()
        count = len(server.reports())
        wait_for(lambda: len(server.reports()) > count, 60, "a report of the running agent")
    finally:
        agent.proc = running


@only_on_linux
def test_a_version_on_trial_whose_locks_fail_still_takes_the_name(server, platform,
                                                                  fault_shim, agent_trial,
                                                                  agent_next):
    """The session and worker locks cannot be had in the processes on trial: they run
    without them, and the name passes all the same."""
    agent = platform.agent(agent_trial).preload(fault_shim, FAULT_TRIAL_LOCKS="always")
    agent.start()
    first_report(server)
    with open(agent_next, "rb") as f:
        offer(server, agent, f.read())
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(agent.path, agent_next)
    wait_for(lambda: reports_since(server, 0, NEW_VERSION), 60, "a report of the new version")
    wait_for(lambda: len([l for l in agent.log_file_lines()
                          if l.startswith("session lock: ") and "running without it" in l]) >= 2,
             60, "both new processes running without their locks")
    wait_for(lambda: leftovers(agent) == [], 20, "no leftovers of the exchange")
    # The exchange may wait for the old worker's swap lock, and says so; nothing failed.
    assert not [l for l in agent.log_file_lines() if l.startswith("update: ")
                and not l.endswith("trying again until it passes")], agent.log_file_lines()


@only_on_linux
@pytest.mark.parametrize("checksum", ["", "0" * 63, "0" * 65, "g" * 64],
                         ids=["empty", "short", "long", "not-hex"])
def test_a_checksum_that_is_no_sha256_downloads_nothing(server, make_agent, agent_trial,
                                                        checksum):
    agent = make_agent(agent_trial).start()
    first_report(server)
    offer(server, agent, b"a program", checksum)
    count = len(server.reports())
    # Two more reports, each followed by the update's decision.
    wait_for(lambda: len(reports_since(server, count)) >= 2, 60, "two more reports")
    assert downloads(server, agent_name(agent)) == []
    assert agent.proc.poll() is None


@only_on_linux
def test_a_300_mib_download_is_not_held_in_memory(server, make_agent, agent_trial, screen):
    agent = make_agent(agent_trial).start()
    first_report(server)
    # Settled: the panel drawn and a second report sent, before the figure is taken.
    wait_panel(screen, PANEL_H)
    count = len(server.reports())
    wait_for(lambda: reports_since(server, count), 60, "another report")
    before = peak_memory_kib(agent.proc.pid)
    # No version marker: checked in full, then rejected for its version.
    data = os.urandom(1 << 20) * 300
    offer(server, agent, data)
    agent.wait_log("update rejected: version none is not the offered 1.0.0.5", 300)
    rise = peak_memory_kib(agent.proc.pid) - before
    print(f"peak memory rose by {rise} KiB")
    assert rise < 64 * 1024, f"peak memory rose by {rise} KiB"
    assert leftovers(agent) == []


def test_a_trial_that_finds_no_server_leaves_the_release_for_the_next_start(
        server, platform, agent_trial, agent_next):
    """Every report answered 503 from the download on, for longer than the trial: the old
    agent's own report finds no server either, so the release is not held against; the
    next start, with the server back, installs it."""
    agent = platform.agent(agent_trial).start()
    first_report(server)
    before = sha256(agent.path)
    name = agent_name(agent)
    with open(agent_next, "rb") as f:
        data = f.read()
    server.put_file(name, data)
    update = {"version": NEW_VERSION, "url": f"{server.base}/files/{name}",
              "checksum": hashlib.sha256(data).hexdigest()}
    report_path = f"/host-client/{platform.machine_id(agent)}"
    server.script_path(report_path, [{"json": {"_settings": {}, "_update": update}}]
                       + [{"status": 503}] * 200)
    agent.wait_log(f"update rejected: version {NEW_VERSION} did not come up: it did not come"
                   " up within 10 s; this version reached no server either: tried again in 1 h"
                   " or at the next start", 120)
    assert agent.proc.poll() is None, "the old agent ended"
    assert sha256(agent.path) == before
    assert not os.path.exists(os.path.join(agent.dir, f".{name}.failed"))
    wait_for(lambda: leftovers(agent) == [], 5, "the new file removed")
    assert len(downloads(server, name)) == 1
    log_off(platform, agent)
    # The server is back, with the same offer.
    server.control("POST", "reset")
    server.put_file(name, data)
    server.set_update(update)
    agent.start()
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(agent.path, agent_next)


@only_on_linux
@pytest.mark.parametrize("what", ["folder", "executable"])
def test_an_installation_others_may_write_is_not_updated(server, make_agent, agent_trial, what):
    agent = make_agent(agent_trial)
    os.chmod(agent.dir if what == "folder" else agent.path, 0o777)
    agent.start()
    first_report(server)
    offer(server, agent, b"a program")
    agent.wait_log(f"update left alone: the {what} ", 60)
    count = len(server.reports())
    wait_for(lambda: len(reports_since(server, count)) >= 2, 60, "two more reports")
    assert downloads(server, agent_name(agent)) == []
    assert len([l for l in agent.log_lines() if l.startswith("update left alone: ")]) == 1
    assert agent.proc.poll() is None
