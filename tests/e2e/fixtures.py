"""The fixtures every end-to-end suite shares (the Wine, native and package suites): a
folder for the test's files, a virtual screen and the development server. A suite's
conftest imports them, and pytest then finds them there."""

import os
import tempfile

import pytest

from harness import Screen, Server


@pytest.fixture
def workdir(request):
    base = request.config.getoption("--artifacts")
    if base:
        path = os.path.join(base, request.node.name)
        os.makedirs(path, exist_ok=True)
        return path
    return tempfile.mkdtemp(prefix="e2e.")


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
