import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from fixtures import screen, server, workdir  # noqa: E402,F401 (fixtures)


def pytest_addoption(parser):
    parser.addoption("--deb", default=os.environ.get("AGENT_DEB"))
    parser.addoption("--port", type=int, default=int(os.environ.get("AGENT_PORT", "8765")))
    parser.addoption("--artifacts", default=os.environ.get("E2E_ARTIFACTS"))


@pytest.fixture
def deb(request):
    path = request.config.getoption("--deb")
    assert path and os.path.exists(path), "give the package with --deb or AGENT_DEB"
    return path
