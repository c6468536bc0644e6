import os

import pytest

from fixtures import screen, server, workdir  # noqa: F401 (fixtures)
from harness import Agent, NativeAgent
from platforms import Linux, Windows


def pytest_addoption(parser):
    parser.addoption("--agent", default=os.environ.get("AGENT_EXE"))
    parser.addoption("--launcher", default=os.environ.get("AGENT_LAUNCHER"))
    parser.addoption("--agent-next", default=os.environ.get("AGENT_NEXT_EXE"))
    parser.addoption("--agent-keyed", default=os.environ.get("AGENT_KEYED_EXE"))
    parser.addoption("--agent-trial", default=os.environ.get("AGENT_TRIAL_EXE"))
    parser.addoption("--agent-unreachable", default=os.environ.get("AGENT_UNREACHABLE_EXE"))
    parser.addoption("--agent-crash-in-swap", default=os.environ.get("AGENT_CRASH_IN_SWAP_EXE"))
    parser.addoption("--agent-supervised", default=os.environ.get("AGENT_SUPERVISED_EXE"))
    parser.addoption("--release-exits", default=os.environ.get("AGENT_RELEASE_EXITS"))
    parser.addoption("--release-hangs", default=os.environ.get("AGENT_RELEASE_HANGS"))
    parser.addoption("--release-key", default=os.environ.get("AGENT_RELEASE_KEY"))
    parser.addoption("--next-key", default=os.environ.get("AGENT_NEXT_KEY"))
    parser.addoption("--msi", default=os.environ.get("AGENT_MSI"))
    parser.addoption("--msi-next", default=os.environ.get("AGENT_NEXT_MSI"))
    parser.addoption("--msi-machine", default=os.environ.get("AGENT_MACHINE_MSI"))
    parser.addoption("--msi-machine-next", default=os.environ.get("AGENT_NEXT_MACHINE_MSI"))
    parser.addoption("--msi-machine-often",
                     default=os.environ.get("AGENT_OFTEN_MACHINE_MSI"))
    parser.addoption("--fault-shim", default=os.environ.get("AGENT_FAULT_SHIM"))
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
        # Read before the agent's folders go: what it wrote into its own log file (the
        # processes without standard error, such as a version on trial).
        try:
            own = a.log_file_lines()
        except (AttributeError, OSError, AssertionError):
            own = []
        a.close()
        # Shown by pytest only when the test failed: what the agent itself said.
        try:
            print(f"--- log of the agent, run {a.runs} ---\n{a.log()}")
        except (AttributeError, OSError):
            pass
        if own:
            print("--- the agent's own log file ---\n" + "\n".join(own))


def given_file(option, what):
    """A fixture for a file that the suite is given with `option`."""
    def fixture(request):
        path = request.config.getoption(option)
        assert path and os.path.exists(path), f"give {what} with {option}"
        return path
    return pytest.fixture(fixture)


agent_next = given_file("--agent-next", "the 1.0.0.5 build")
agent_keyed = given_file("--agent-keyed", "the build with UpdateKey")
agent_trial = given_file("--agent-trial", "the build with a short trial")
agent_unreachable = given_file("--agent-unreachable", "the 1.0.0.5 build without a server")
agent_crash_in_swap = given_file("--agent-crash-in-swap",
                                 "the test build whose panel crashes before its first swap")
agent_supervised = given_file("--agent-supervised",
                              "the build with short restart pauses and faults on request")
release_exits = given_file("--release-exits",
                           "the Windows 1.0.0.5 that exits with status 3 after a second")
release_hangs = given_file("--release-hangs", "the Windows 1.0.0.5 that hangs")
fault_shim = given_file("--fault-shim", "the fault shim to preload (fault_shim.so)")
msi = given_file("--msi", "agent.msi")
msi_next = given_file("--msi-next", "the 1.0.0.5 agent.msi")
msi_machine = given_file("--msi-machine", "agent-machine.msi")
msi_machine_next = given_file("--msi-machine-next", "the 1.0.0.5 agent-machine.msi")
msi_machine_often = given_file("--msi-machine-often",
                               "the agent-machine.msi of the build that reports every 5 s")
release_key = given_file("--release-key", "the release secret key")
next_key = given_file("--next-key", "the next release secret key")


@pytest.fixture
def agent_exe(request):
    return request.config.getoption("--agent")


@pytest.fixture
def platform(request, make_agent):
    """What differs between the platforms, for the agents that make_agent makes."""
    kind = Linux if request.config.getoption("--native") else Windows
    return kind(make_agent)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "only_on(name): the case runs only on that platform (windows or linux)")


def pytest_collection_modifyitems(config, items):
    # A case for the other platform is left out, not skipped: a run that names only such
    # a case then runs nothing and fails, instead of passing without a test.
    here = "linux" if config.getoption("--native") else "windows"
    kept, left_out = [], []
    for item in items:
        marker = item.get_closest_marker("only_on")
        (left_out if marker and marker.args[0] != here else kept).append(item)
    if left_out:
        config.hook.pytest_deselected(items=left_out)
        items[:] = kept
