"""The Debian package: its checks, and the packaged agent itself, natively."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time

import pytest

from harness import AgentLog, wait_for

PACKAGE_DIR = "/usr/lib/quorvel-agent"
NOBODY = 65534


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def extract(deb, owner=None):
    """The package's files under a fresh folder, owned by root or by `owner`."""
    root = tempfile.mkdtemp(prefix="deb-root.")
    os.chmod(root, 0o755)
    assert run("dpkg-deb", "-x", deb, root).returncode == 0
    if owner is not None:
        for d, _, files in os.walk(root):
            os.chown(d, owner, owner)
            for f in files:
                os.chown(os.path.join(d, f), owner, owner)
    return root


class NativeAgent(AgentLog):
    """The packaged agent, run from where the package put it, as root or as `user`."""

    def __init__(self, root, display, workdir, name, user=None, runtime_dir=None):
        self.path = root + PACKAGE_DIR + "/agent"
        self.log_path = os.path.join(workdir, f"{name}.log")
        self.runtime_dir = runtime_dir or tempfile.mkdtemp(prefix="xdg-runtime.")
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": display, "HOME": self.runtime_dir,
               "XDG_RUNTIME_DIR": self.runtime_dir}
        command = [self.path]
        if user is not None:
            os.chown(self.runtime_dir, user, user)
            command = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
                       "--"] + command
        self.log_file = open(self.log_path, "wb")
        self.proc = subprocess.Popen(command, env=env, cwd="/", stdout=subprocess.DEVNULL,
                                     stderr=self.log_file)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log_file.close()


@pytest.fixture
def agents():
    started = []
    yield started
    for a in started:
        a.close()


def test_package_passes_lintian_and_holds_what_it_should(deb):
    lint = run("lintian", "--fail-on", "error,warning", deb)
    assert lint.returncode == 0, lint.stdout + lint.stderr
    assert "E:" not in lint.stdout and "W:" not in lint.stdout, lint.stdout

    files = run("dpkg-deb", "-c", deb).stdout
    for path in (f".{PACKAGE_DIR}/agent", "./etc/xdg/autostart/quorvel-agent.desktop",
                 "./usr/share/doc/quorvel-agent/copyright"):
        assert path in files, files

    root = extract(deb)
    try:
        desktop = root + "/etc/xdg/autostart/quorvel-agent.desktop"
        valid = run("desktop-file-validate", desktop)
        assert valid.returncode == 0 and valid.stdout == "", valid.stdout + valid.stderr
        with open(desktop) as f:
            assert f"Exec={PACKAGE_DIR}/agent\n" in f.read()
        with open(root + "/usr/share/doc/quorvel-agent/copyright") as f:
            notices = f.read()
        for component in ("GLFW", "curl", "zlib", "stb_truetype", "nlohmann", "Roboto"):
            assert component in notices, component

        # Every library the agent links comes from a package that Depends names.
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout
        named = {d.strip().split()[0] for d in depends.split(",")}
        needed = [line.split("[")[1].rstrip("]") for line in
                  run("readelf", "-d", root + PACKAGE_DIR + "/agent").stdout.splitlines()
                  if "(NEEDED)" in line]
        assert needed
        for lib in needed:
            path = next(p for p in run("ldconfig", "-p").stdout.split()
                        if p.endswith("/" + lib))
            # With /usr merged, dpkg may know the file by either of its names.
            found = [run("dpkg", "-S", p).stdout for p in (path, os.path.realpath(path))]
            owner = next((f for f in found if f), "").split(":")[0]
            assert owner in named, f"{lib} comes from {owner}, which Depends lacks: {depends}"
    finally:
        shutil.rmtree(root)


def test_packaged_agent_reports_to_the_server(deb, server, screen, workdir, agents):
    root = extract(deb)
    agent = NativeAgent(root, screen.display, workdir, "agent")
    agents.append(agent)
    report = wait_for(lambda: server.reports(), 60, "a report")[0]
    assert report["path"].startswith("/host-client/")
    assert agent.log_lines()[0].startswith("uuid: ")
    assert "Send API" in agent.log_lines()


def test_one_agent_per_session(deb, server, screen, workdir, agents):
    root = extract(deb)
    first = NativeAgent(root, screen.display, workdir, "first")
    agents.append(first)
    wait_for(lambda: server.reports(), 60, "a report")
    second = NativeAgent(root, screen.display, workdir, "second",
                         runtime_dir=first.runtime_dir)
    agents.append(second)
    assert second.proc.wait(60) == 0
    assert second.log_lines() == ["already running"]
    assert first.proc.poll() is None, "the first agent stopped"

    # Another session (its own runtime folder) has an agent of its own.
    other = NativeAgent(root, screen.display, workdir, "other")
    agents.append(other)
    other.wait_log("Send API")
    assert other.proc.poll() is None


@pytest.mark.parametrize("folder_writable", [False, True])
def test_agent_downloads_an_offer_only_where_it_can_swap_itself(
        deb, server, screen, workdir, agents, folder_writable):
    # As the user a desktop session runs as: root may write any folder.
    root = extract(deb, owner=NOBODY if folder_writable else None)
    with open(root + PACKAGE_DIR + "/agent", "rb") as f:
        server.put_file("agent", f.read() + b"\0")
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/agent",
                       "checksum": "00" * 32})
    agent = NativeAgent(root, screen.display, workdir, "agent", user=NOBODY)
    agents.append(agent)
    wait_for(lambda: server.reports(), 60, "a report")
    downloads = lambda: [r for r in server.requests() if r["path"] == "/files/agent"]
    if folder_writable:
        wait_for(downloads, 60, "the download")
        assert "update left to the package manager" not in agent.log_lines()
        return
    agent.wait_log("update left to the package manager")
    time.sleep(6)  # one more report step, which must not fetch it either
    assert downloads() == []
    assert agent.log_lines().count("update left to the package manager") == 1
    assert agent.proc.poll() is None
