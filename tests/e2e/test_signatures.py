"""A build with release keys, end to end on either platform (--native for the Linux
agent): a release's signature must name this product, platform and version, and may be
made with the next key as well as the current one."""

import os
import subprocess

import pytest

from harness import sha256


def platform(native):
    return f"linux-{os.uname().machine}" if native else "windows-x86_64"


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


def offer(server, native, agent_next, key, workdir, comment):
    name = "agent" if native else "agent.exe"
    with open(agent_next, "rb") as f:
        data = f.read()
    server.put_file(name, data)
    server.put_file(name + ".minisig", sign(key, data, workdir, comment))
    server.set_update({"version": "1.0.0.5", "url": f"{server.base}/files/{name}",
                       "checksum": sha256(agent_next)})


def start(make_agent, agent_keyed, native):
    agent = make_agent(agent_keyed)
    if not native:
        agent.with_windows_10()
    return agent.start()


def test_a_release_signed_with_the_next_key_is_installed(server, make_agent, agent_keyed,
                                                         agent_next, next_key, workdir, native):
    offer(server, native, agent_next, next_key, workdir,
          f"quorvel-agent {platform(native)} 1.0.0.5")
    agent = start(make_agent, agent_keyed, native)
    assert agent.wait_exit(180) == 0
    assert "stop apps" in agent.log_lines()
    assert sha256(agent.path) == sha256(agent_next)


@pytest.mark.parametrize("comment", [
    "quorvel-agent {platform} 1.0.0.6",     # another version
    "quorvel-agent {other} 1.0.0.5",        # another platform
], ids=["another version", "another platform"])
def test_a_signature_for_something_else_is_refused(server, make_agent, agent_keyed, agent_next,
                                                   release_key, workdir, native, comment):
    other = "windows-x86_64" if native else f"linux-{os.uname().machine}"
    signed_as = comment.format(platform=platform(native), other=other)
    offer(server, native, agent_next, release_key, workdir, signed_as)
    agent = start(make_agent, agent_keyed, native)
    before = sha256(agent_keyed)
    agent.wait_log(f'update rejected: signed as "{signed_as}", not '
                   f'"quorvel-agent {platform(native)} 1.0.0.5"', 90)
    assert agent.proc.poll() is None, "the agent stopped"
    assert sha256(agent.path) == before
    name = "agent" if native else "agent.exe"
    for leftover in (f".{name}.new", f".{name}.old"):
        assert not os.path.exists(os.path.join(agent.dir, leftover))
