import os

import pytest

from fixtures import screen, server, workdir  # noqa: F401 (fixtures)
from harness import Agent, NativeAgent


def pytest_addoption(parser):
    parser.addoption("--agent", default=os.environ.get("AGENT_EXE"))
    parser.addoption("--launcher", default=os.environ.get("AGENT_LAUNCHER"))
    parser.addoption("--agent-next", default=os.environ.get("AGENT_NEXT_EXE"))
    parser.addoption("--agent-keyed", default=os.environ.get("AGENT_KEYED_EXE"))
    parser.addoption("--agent-trial", default=os.environ.get("AGENT_TRIAL_EXE"))
    parser.addoption("--agent-unreachable", default=os.environ.get("AGENT_UNREACHABLE_EXE"))
    parser.addoption("--release-key", default=os.environ.get("AGENT_RELEASE_KEY"))
    parser.addoption("--next-key", default=os.environ.get("AGENT_NEXT_KEY"))
    parser.addoption("--msi", default=os.environ.get("AGENT_MSI"))
    parser.addoption("--msi-next", default=os.environ.get("AGENT_NEXT_MSI"))
    parser.addoption("--port", type=int, default=int(os.environ.get("AGENT_PORT", "8765")))
    parser.addoption("--artifacts", default=os.environ.get("E2E_ARTIFACTS"))
    parser.addoption("--native", action="store_true",
                     help="the agent is the native Linux executable, not a Windows one")


@pytest.fixture
def make_agent(request, screen, workdir):
    exe = request.config.getoption("--agent")
    assert exe and os.path.exists(exe), "give the agent with --agent or AGENT_EXE"
    native = request.config.getoption("--native")
    launcher = request.config.getoption("--launcher")
    assert native or (launcher and os.path.exists(launcher)), "give launch.exe with --launcher"
    agents = []

    def make(path=exe):
        if native:
            a = NativeAgent(path, screen.display, workdir)
        else:
            a = Agent(path, launcher, screen.display, workdir)
        agents.append(a)
        return a

    yield make
    for a in agents:
        a.close()
        # Shown by pytest only when the test failed: what the agent itself said.
        try:
            print(f"--- log of the agent, run {a.runs} ---\n{a.log()}")
        except (AttributeError, OSError):
            pass


@pytest.fixture
def agent_next(request):
    path = request.config.getoption("--agent-next")
    assert path and os.path.exists(path), "give the 1.0.0.5 build with --agent-next"
    return path


@pytest.fixture
def msi(request):
    path = request.config.getoption("--msi")
    assert path and os.path.exists(path), "give agent.msi with --msi"
    return path


@pytest.fixture
def msi_next(request):
    path = request.config.getoption("--msi-next")
    assert path and os.path.exists(path), "give the 1.0.0.5 agent.msi with --msi-next"
    return path


@pytest.fixture
def agent_exe(request):
    return request.config.getoption("--agent")


@pytest.fixture
def agent_keyed(request):
    path = request.config.getoption("--agent-keyed")
    assert path and os.path.exists(path), "give the build with UpdateKey with --agent-keyed"
    return path


@pytest.fixture
def release_key(request):
    path = request.config.getoption("--release-key")
    assert path and os.path.exists(path), "give the release secret key with --release-key"
    return path


@pytest.fixture
def agent_trial(request):
    path = request.config.getoption("--agent-trial")
    assert path and os.path.exists(path), "give the build with a short trial with --agent-trial"
    return path


@pytest.fixture
def agent_unreachable(request):
    path = request.config.getoption("--agent-unreachable")
    assert path and os.path.exists(path), \
        "give the 1.0.0.5 build without a server with --agent-unreachable"
    return path


@pytest.fixture
def native(request):
    """Whether the agent is the native Linux executable."""
    return request.config.getoption("--native")


@pytest.fixture
def next_key(request):
    path = request.config.getoption("--next-key")
    assert path and os.path.exists(path), "give the next release secret key with --next-key"
    return path
