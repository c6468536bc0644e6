"""The layering check against a small made-up build: each rule fails and names the file,
the include and the rule; a build that keeps its layers passes."""
import importlib.util
from pathlib import Path

import pytest

spec = importlib.util.spec_from_file_location(
    "check_layers", Path(__file__).resolve().parents[2] / "scripts/check_layers.py")
check_layers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_layers)


def target(name, kind, sources, deps=()):
    return name, {"name": name, "type": kind, "sources": [Path(s) for s in sources],
                  "deps": list(deps)}


def build(*targets):
    return dict(targets)


BASE = target("base", "STATIC_LIBRARY", ["src/pkg/base/log.cpp"])
NET = target("net", "STATIC_LIBRARY", ["src/pkg/net/url.cpp"], ["base"])
UPDATE = target("update", "STATIC_LIBRARY", ["src/internal/app/api/update/update.cpp"], ["base"])
REPORT = target("report", "STATIC_LIBRARY", ["src/internal/app/api/report/report.cpp"],
                ["update", "base"])
UPDATE_TEST = target("update_test", "EXECUTABLE", ["tests/internal/app/api/update/update_test.cpp"],
                     ["update"])
HEADERS = {Path(h) for h in ["src/pkg/base/log.h", "src/pkg/net/url.h",
                             "src/internal/app/api/update/update.h",
                             "src/internal/app/api/update/detail/stages.h",
                             "src/internal/app/api/report/report.h"]}


def run(targets, files):
    files = {Path(k): v for k, v in files.items()}
    return check_layers.find_problems(targets, HEADERS, lambda p: files.get(p, ""))


def test_a_build_that_keeps_its_layers_passes():
    files = {
        "src/internal/app/api/report/report.cpp":
            '#include "internal/app/api/update/update.h"\n#include "pkg/base/log.h"\n',
        "src/internal/app/api/update/update.cpp":
            '#include "internal/app/api/update/detail/stages.h"\n',
        "src/internal/app/api/update/update.h": '#include "internal/app/api/update/detail/stages.h"\n',
        "tests/internal/app/api/update/update_test.cpp":
            '#include "internal/app/api/update/detail/stages.h"\n',
    }
    assert run(build(BASE, NET, UPDATE, REPORT, UPDATE_TEST), files) == []


@pytest.mark.parametrize("targets, files, expected", [
    # A source includes a module its target does not link (net is linked by no one here).
    (build(BASE, NET, UPDATE, REPORT),
     {"src/internal/app/api/report/report.cpp": '\n#include "pkg/net/url.h"\n'},
     'src/internal/app/api/report/report.cpp:2: includes "pkg/net/url.h" of module net'),
    # A header does the same.
    (build(BASE, NET, UPDATE, REPORT),
     {"src/internal/app/api/update/update.h": '#include "internal/app/api/report/report.h"\n'},
     'src/internal/app/api/update/update.h:1: includes "internal/app/api/report/report.h" of module report'),
    # A detail header from another module, even one that links it.
    (build(BASE, NET, UPDATE, REPORT),
     {"src/internal/app/api/report/report.cpp": '#include "internal/app/api/update/detail/stages.h"\n'},
     'a detail header of src/internal/app/api/update'),
    # pkg/ linking internal/.
    (build(BASE, target("net", "STATIC_LIBRARY", ["src/pkg/net/url.cpp"], ["update"]), UPDATE),
     {}, "target net (src/pkg/net) links update (src/internal/app/api/update): pkg/ may not use internal/"),
    # A module linking the one that contains it.
    (build(BASE, target("api", "STATIC_LIBRARY", ["src/internal/app/api/api.cpp"]),
           target("update", "STATIC_LIBRARY", ["src/internal/app/api/update/update.cpp"], ["api"])),
     {}, "a module may not use the one that contains it"),
    # A cycle.
    (build(target("a", "STATIC_LIBRARY", ["src/pkg/a/a.cpp"], ["b"]),
           target("b", "STATIC_LIBRARY", ["src/pkg/b/b.cpp"], ["a"])),
     {}, "the links form a cycle"),
])
def test_each_fault_is_named(targets, files, expected):
    problems = run(targets, files)
    assert any(expected in p for p in problems), problems
