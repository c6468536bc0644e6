import os
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from harness import Screen, Server  # noqa: E402


def pytest_addoption(parser):
    parser.addoption("--deb", default=os.environ.get("AGENT_DEB"))
    parser.addoption("--port", type=int, default=int(os.environ.get("AGENT_PORT", "8765")))
    parser.addoption("--artifacts", default=os.environ.get("E2E_ARTIFACTS"))


@pytest.fixture
def deb(request):
    path = request.config.getoption("--deb")
    assert path and os.path.exists(path), "give the package with --deb or AGENT_DEB"
    return path


@pytest.fixture
def workdir(request):
    base = request.config.getoption("--artifacts")
    if base:
        path = os.path.join(base, request.node.name)
        os.makedirs(path, exist_ok=True)
        return path
    return tempfile.mkdtemp(prefix="deb.")


@pytest.fixture
def screen():
    s = Screen()
    yield s
    s.close()


@pytest.fixture
def server(request, workdir):
    s = Server(request.config.getoption("--port"), workdir)
    yield s
    s.close()
