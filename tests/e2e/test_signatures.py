"""A build with release keys, end to end on either platform (--native for the Linux
agent): a release's signature must name this product, platform and version, and may be
made with the next key as well as the current one."""

import os
import subprocess

import pytest

from harness import sha256
from platforms import Linux, Windows


def sign(key, data, workdir, comment):
    """The signature the minisign tool makes for `data`, with this trusted comment."""
    path = os.path.join(workdir, "signed")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig",
                    "-t", comment], check=True, stdout=subprocess.DEVNULL,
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
    assert sha256(agent.path) == sha256(agent_next)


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
