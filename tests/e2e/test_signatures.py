"""A build with release keys, end to end on either platform (--native for the Linux
agent): a release's signature must name this product, platform and version, and may be
made with the next key as well as the current one."""

import hashlib
import os
import subprocess

import pytest

from checks import PANEL_H, wait_panel
from harness import sha256, wait_for, wait_for_the_name_to_pass
from observe import peak_memory_kib
from platforms import Linux, Windows


def sign(key, data, workdir, comment, legacy=False):
    """The signature the minisign tool makes for `data`, with this trusted comment."""
    path = os.path.join(workdir, "signed")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig",
                    "-t", comment] + (["-l"] if legacy else []), check=True,
                   stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as f:
        return f.read()


def offer(server, platform, agent_next, key, workdir, comment):
    name = platform.exe
    with open(agent_next, "rb") as f:
        data = f.read()
    server.put_file(name, data)
    server.put_file(name + ".minisig", sign(key, data, workdir, comment))
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/{name}",
                       "checksum": sha256(agent_next)})


def test_a_release_signed_with_the_next_key_is_installed(server, platform, agent_keyed,
                                                         agent_next, next_key, workdir):
    offer(server, platform, agent_next, next_key, workdir,
          f"quorvel-agent {platform.release} 1.0.0.5")
    agent = platform.agent(agent_keyed).start()
    assert agent.wait_exit(180) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(agent.path, agent_next)


@pytest.mark.parametrize("comment", [
    "quorvel-agent {platform} 1.0.0.6",     # another version
    "quorvel-agent {other} 1.0.0.5",        # another platform
], ids=["another version", "another platform"])
def test_a_signature_for_something_else_is_refused(server, platform, agent_keyed, agent_next,
                                                   release_key, workdir, comment):
    other = next(p.release for p in (Windows, Linux) if p.name != platform.name)
    signed_as = comment.format(platform=platform.release, other=other)
    offer(server, platform, agent_next, release_key, workdir, signed_as)
    agent = platform.agent(agent_keyed).start()
    before = sha256(agent_keyed)
    agent.wait_log(f'update rejected: signed as "{signed_as}", not '
                   f'"quorvel-agent {platform.release} 1.0.0.5"', 90)
    assert agent.proc.poll() is None, "the agent stopped"
    assert sha256(agent.path) == before
    name = platform.exe
    for leftover in (f".{name}.new", f".{name}.old"):
        assert not os.path.exists(os.path.join(agent.dir, leftover))


def file_fetches(server, name):
    return [r for r in server.requests() if r["path"] == f"/files/{name}"]


def test_a_signature_that_cannot_be_had_for_now_costs_no_download(server, platform, agent_keyed,
                                                                 agent_next, release_key,
                                                                 workdir):
    name = platform.exe
    server.script_path(f"/files/{name}.minisig", [{"status": 503}] * 5)
    offer(server, platform, agent_next, release_key, workdir,
          f"quorvel-agent {platform.release} 1.0.0.5")
    agent = platform.agent(agent_keyed).start()
    line = f"update rejected: no signature at {server.base}/files/{name}.minisig (status 503)"
    # Five reports, each asking for the signature once, and never for the file.
    wait_for(lambda: agent.log_lines().count(line) >= 5, 120, "five refusals for now")
    assert file_fetches(server, name) == []
    # Then the signature is there: the update installs.
    assert agent.wait_exit(120) == 0
    assert "stop apps" in agent.log_lines()
    wait_for_the_name_to_pass(agent.path, agent_next)
    assert len(file_fetches(server, name)) == 1


def test_a_legacy_signature_over_20_mib_is_refused_before_the_body(server, platform, agent_keyed,
                                                                 release_key, workdir, screen):
    name = platform.exe
    data = os.urandom(1 << 20) * 20
    server.put_file(name, data)
    server.put_file(name + ".minisig", sign(release_key, data, workdir,
                                            f"quorvel-agent {platform.release} 1.0.0.5",
                                            legacy=True))
    agent = platform.agent(agent_keyed).start()
    # Settled: the panel drawn and a second report sent, before the figure is taken.
    wait_panel(screen, PANEL_H)
    wait_for(lambda: len(server.reports()) >= 2, 60, "a second report")
    before = peak_memory_kib(agent.proc.pid) if platform.name == "linux" else 0
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/{name}",
                       "checksum": hashlib.sha256(data).hexdigest()})
    agent.wait_log(f"update rejected: a legacy signature over a file of {len(data)} bytes", 90)
    if platform.name == "linux":
        rise = peak_memory_kib(agent.proc.pid) - before
        print(f"peak memory rose by {rise} KiB")
        assert rise < 20 * 1024, f"peak memory rose by {rise} KiB"
    assert agent.proc.poll() is None, "the agent stopped"
    # Refused once and remembered: the file is not asked for again at the next reports.
    count = len(server.reports())
    wait_for(lambda: len(server.reports()) >= count + 2, 60, "two more reports")
    assert len(file_fetches(server, name)) == 1
    for leftover in (f".{name}.new", f".{name}.old"):
        assert not os.path.exists(os.path.join(agent.dir, leftover))
