"""A release made by scripts/release.sh (tests/e2e/make_release.py, in the folder that
AGENT_RELEASE_WORK names) checks out, and the agents 1.0.0.4 update to it through the
development server serving the release folder."""

import json
import os
import re
import shutil
import subprocess

import pytest

from harness import (Agent, NativeAgent, Server, header, sha256, wait_for,
                     wait_for_the_name_to_pass)

VERSION = "1.0.0.5"


@pytest.fixture
def work():
    path = os.environ.get("AGENT_RELEASE_WORK")
    assert path and os.path.isdir(os.path.join(path, "dist", VERSION)), \
        "run make_release.py first and give its folder in AGENT_RELEASE_WORK"
    return path


@pytest.fixture
def dist(work):
    return os.path.join(work, "dist", VERSION)


def deb_name():
    arch = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()
    return f"quorvel-agent_{VERSION}_{arch}.deb"


def run(*args, cwd=None):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def test_the_release_verifies(work, dist, request, tmp_path):
    port = request.config.getoption("--port")
    expected = {"agent.exe", "agent.exe.minisig", "agent.msi", "agent-machine.msi", "agent",
                "agent.minisig",
                deb_name(), "offer-windows.json", "offer-linux.json", "sbom.spdx.json"}
    assert set(os.listdir(dist)) == expected | {"SHA256SUMS", "SHA256SUMS.minisig"}

    with open(os.path.join(dist, "SHA256SUMS")) as f:
        assert {line.split("  ", 1)[1].strip() for line in f} == expected
    checked = run("sha256sum", "-c", "SHA256SUMS", cwd=dist)
    assert checked.returncode == 0, checked.stdout + checked.stderr

    pub = os.path.join(work, "release.pub")
    # The list of sums is signed for this release; a changed list no longer verifies.
    sums = os.path.join(dist, "SHA256SUMS")
    verified = run("minisign", "-V", "-p", pub, "-m", sums)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    assert f"Trusted comment: quorvel-agent SHA256SUMS {VERSION}\n" in verified.stdout
    changed = tmp_path / "SHA256SUMS"
    with open(sums) as f:
        lines = f.read().splitlines(keepends=True)
    with open(changed, "w") as f:
        f.write("0" * 64 + lines[0][64:] + "".join(lines[1:]))
    shutil.copyfile(sums + ".minisig", str(changed) + ".minisig")
    refused = run("minisign", "-V", "-p", pub, "-m", str(changed))
    assert refused.returncode != 0, refused.stdout

    for name, platform in (("agent.exe", "windows-x86_64"), ("agent", f"linux-{os.uname().machine}")):
        verified = run("minisign", "-V", "-p", pub, "-m", os.path.join(dist, name))
        assert verified.returncode == 0, verified.stdout + verified.stderr
        assert f"Trusted comment: quorvel-agent {platform} {VERSION}\n" in verified.stdout

    # Both passwords were in release.sh's environment; no cmake it started inherited either.
    env_dir = os.path.join(work, "cmake-env")
    records = [os.path.join(env_dir, n) for n in os.listdir(env_dir)]
    assert len(records) >= 4, records  # the settings check, two builds, the libraries'
    for record in records:
        with open(record, "rb") as f:
            names = [v.split(b"=", 1)[0] for v in f.read().split(b"\0") if v]
        assert b"PATH" in names and not [n for n in names if n.startswith(b"RELEASE_")], record

    # make_release.py configured the Linux build folder with test settings first.
    build = os.environ["AGENT_RELEASE_BUILD"]
    with open(os.path.join(build, "linux", "generated", "buildinfo.cpp")) as f:
        settings = f.read()
    assert "TrialSeconds = 120;" in settings and "ReportMaxAgeSeconds = 1200;" in settings, settings

    cert = os.path.join(work, "cert.pem")
    for name in ("agent.exe", "agent.msi", "agent-machine.msi"):
        verified = run("osslsigncode", "verify", "-CAfile", cert, "-in", os.path.join(dist, name))
        assert verified.returncode == 0, verified.stdout + verified.stderr
        assert re.search(r"^Message digest algorithm\s*: SHA256$", verified.stdout, re.M)
        assert "Subject: /CN=Quorvel Agent test signing" in verified.stdout
        assert "Signature verification: ok" in verified.stdout
        assert "Warning" not in verified.stdout

    # The installers and the package carry the very files the agents download.
    for msi in ("agent.msi", "agent-machine.msi"):
        unpacked = tmp_path / msi
        subprocess.run(["msiextract", "-C", str(unpacked), os.path.join(dist, msi)],
                       check=True, capture_output=True)
        inside = [os.path.join(d, f) for d, _, files in os.walk(unpacked) for f in files
                  if f == "agent.exe"]
        assert [sha256(p) for p in inside] == [sha256(os.path.join(dist, "agent.exe"))], msi
    subprocess.run(["dpkg-deb", "-x", os.path.join(dist, deb_name()), str(tmp_path / "deb")],
                   check=True)
    assert sha256(tmp_path / "deb/usr/lib/quorvel-agent/agent") == sha256(os.path.join(dist, "agent"))

    for system, name in (("windows", "agent.exe"), ("linux", "agent")):
        with open(os.path.join(dist, f"offer-{system}.json")) as f:
            assert json.load(f) == {"version": VERSION,
                                    "url": f"http://127.0.0.1:{port}/files/{name}",
                                    "checksum": sha256(os.path.join(dist, name))}

    with open(os.path.join(dist, "sbom.spdx.json")) as f:
        sbom = json.load(f)
    assert sbom["spdxVersion"] == "SPDX-2.3"
    sums = {p["packageFileName"]: p["checksums"][0]["checksumValue"]
            for p in sbom["packages"] if "packageFileName" in p}
    assert sums == {n: sha256(os.path.join(dist, n))
                    for n in ("agent.exe", "agent", deb_name(), "agent.msi", "agent-machine.msi")}


@pytest.fixture
def release_server(request, dist, workdir):
    s = Server(request.config.getoption("--port"), workdir, ["--release", dist])
    yield s
    s.close()


def test_the_windows_agent_updates_to_the_release(release_server, screen, workdir, dist,
                                                  agent_keyed, request):
    launcher = request.config.getoption("--launcher")
    agent = Agent(agent_keyed, launcher, screen.display, workdir).with_windows_10()
    try:
        agent.start()
        assert agent.wait_exit(120) == 0, agent.log()
        assert "stop apps" in agent.log_lines()
        wait_for_the_name_to_pass(agent.path, os.path.join(dist, "agent.exe"))
        paths = [r["path"] for r in release_server.requests()]
        assert "/files/agent.exe" in paths and "/files/agent.exe.minisig" in paths
        wait_for(lambda: any(header(r, "User-Agent") == f"QuorvelInfo/{VERSION} windows/10"
                             for r in release_server.reports()), 60,
                 "a report from the new version")
    finally:
        agent.close()


def test_the_native_agent_updates_to_the_release(release_server, screen, workdir, work, dist):
    # Outside /usr: an agent that may write its folder updates itself.
    agent = NativeAgent(os.path.join(work, "old", "agent"), screen.display, workdir)
    try:
        agent.start()
        assert agent.wait_exit(120) == 0, agent.log()
        assert "stop apps" in agent.log_lines()
        wait_for_the_name_to_pass(agent.path, os.path.join(dist, "agent"))
        paths = [r["path"] for r in release_server.requests()]
        assert "/files/agent" in paths and "/files/agent.minisig" in paths
        wait_for(lambda: any((header(r, "User-Agent") or "").startswith(
            f"QuorvelInfo/{VERSION} linux/") for r in release_server.reports()), 60,
            "a report from the new version")
    finally:
        agent.close()
