#!/usr/bin/env python3
"""Checks the include layering against the build's own targets.

    check_layers.py BUILD_DIR

Reads the build's targets from CMake's file API (the query is written by the top-level
CMakeLists.txt) and fails, naming the file, the include and the rule, when
  - a source or header includes a header of a module its target does not link
    (directly or through the modules it links);
  - a header of a module's `detail/` folder is included from outside that module (its
    own tests, the mirror folder under tests/, may);
  - a target links a module above it: a `pkg/` target one of `internal/`, or a module
    one of the folders that contain it (its parent's module);
  - the links form a cycle.
A module is the folder of a library target's sources, with the folders below it that
hold no target of their own; a folder may hold several targets (the widget's parts), and a
header there may be used by whoever links one of them.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def load_targets(build):
    # The query is read at the start of a configure run (scripts/test.sh asks before its
    # first one); without an answer yet, ask and configure again from the folder's cache.
    reply = build / ".cmake/api/v1/reply"
    query = build / ".cmake/api/v1/query/codemodel-v2"
    if not query.exists() or not reply.is_dir():
        query.parent.mkdir(parents=True, exist_ok=True)
        query.touch()
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build)], check=True,
                       stdout=subprocess.DEVNULL)
    index = sorted(reply.glob("index-*.json"))
    if not index:
        sys.exit(f"check_layers: no file-API reply in {reply}: configure {build} first")
    idx = json.loads(index[-1].read_text())
    model = next(r for r in idx["reply"].values() if isinstance(r, dict) and r.get("kind") == "codemodel")
    codemodel = json.loads((reply / model["jsonFile"]).read_text())
    targets = {}
    for ref in codemodel["configurations"][0]["targets"]:
        t = json.loads((reply / ref["jsonFile"]).read_text())
        if t.get("imported") or t["type"] == "UTILITY":
            continue
        sources = []
        for s in t.get("sources", []):
            p = Path(s["path"])
            p = p if p.is_absolute() else ROOT / p
            try:
                rel = p.resolve().relative_to(ROOT)
            except ValueError:
                continue
            if rel.parts[0] in ("src", "tests", "bench"):  # not what a build folder generated
                sources.append(rel)
        targets[t["id"]] = {
            "name": t["name"],
            "type": t["type"],
            "sources": sources,
            "deps": [d["id"] for d in t.get("dependencies", [])],
        }
    return targets


def module_dirs(targets):
    """Folder under src/ -> the library targets whose sources lie there."""
    owners = {}
    for t in targets.values():
        if t["type"] not in ("STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"):
            continue
        for s in t["sources"]:
            if s.parts[0] == "src":
                owners.setdefault(s.parent, set()).add(t["name"])
    return owners


def owner_of(path, dirs):
    """The module of a file under src/: the nearest folder above it that has a target."""
    d = path.parent
    while d != Path(".") and d != Path("src"):
        if d in dirs:
            return dirs[d], d
        d = d.parent
    return None, None


class LayerCycle(Exception):
    pass


def closure(targets):
    by_id = {i: t["name"] for i, t in targets.items()}
    direct = {t["name"]: {by_id[d] for d in t["deps"] if d in by_id} for t in targets.values()}
    full = {}

    def walk(name, stack):
        if name in full:
            return full[name]
        if name in stack:
            cycle = " -> ".join(stack[stack.index(name):] + [name])
            raise LayerCycle(f"the links form a cycle: {cycle}")
        seen = set()
        for d in direct[name]:
            seen.add(d)
            seen |= walk(d, stack + [name])
        full[name] = seen
        return seen

    for name in direct:
        walk(name, [])
    return direct, full


def find_problems(targets, headers, read):
    """The faults of a build: its targets as load_targets gives them, the headers under
    src/ (paths relative to the root) and a function that reads a file's text."""
    dirs = module_dirs(targets)
    folder = {name: d for d, names in dirs.items() for name in names}
    try:
        direct, full = closure(targets)
    except LayerCycle as e:
        return [str(e)]
    problems = []

    # Links that point up.
    for name, deps in direct.items():
        here = folder.get(name)
        if here is None:
            continue
        for d in deps:
            there = folder.get(d)
            if there is None:
                continue
            if here.parts[:2] == ("src", "pkg") and there.parts[:2] == ("src", "internal"):
                problems.append(f"target {name} ({here}) links {d} ({there}): pkg/ may not use internal/")
            elif there in here.parents:
                problems.append(f"target {name} ({here}) links {d} ({there}): a module may not use the one that contains it")

    # Includes, per file, checked against the target that compiles it; headers under src/
    # against their own module.
    # A source must keep to every target that compiles it; a header to one of the targets
    # of its folder.
    checked, any_of = {}, set()
    for t in targets.values():
        for s in t["sources"]:
            checked.setdefault(s, set()).add(t["name"])
    for rel in headers:
        mod, _ = owner_of(rel, dirs)
        if mod and rel not in checked:
            checked[rel] = set(mod)
            any_of.add(rel)

    for path, users in sorted(checked.items()):
        if path.suffix not in (".cpp", ".h", ".inc", ".cc"):
            continue
        text = read(path)
        own_mod, _ = owner_of(path, dirs) if path.parts[0] == "src" else (None, None)
        for m in INCLUDE.finditer(text):
            inc = m.group(1)
            header = Path("src") / inc
            if header not in headers:
                continue  # a test's own header, a generated one, or one beside the file
            line = text.count("\n", 0, m.start()) + 1
            mod, mod_dir = owner_of(header, dirs)
            if mod is None:
                continue
            if "detail" in header.parts[len(mod_dir.parts):]:
                mirror = Path("tests") / mod_dir.relative_to("src")
                inside = (own_mod is not None and own_mod == mod) or mirror == path.parent or mirror in path.parents
                if not inside:
                    problems.append(f"{path}:{line}: includes \"{inc}\", a detail header of {mod_dir}: only {mod_dir} and {mirror} may")
                    continue
            lacking = [u for u in sorted(users) if not (mod & (full.get(u, set()) | {u}))]
            if path in any_of:
                lacking = [] if len(lacking) < len(users) else ["/".join(lacking)]
            for user in lacking:
                problems.append(f"{path}:{line}: includes \"{inc}\" of module {'/'.join(sorted(mod))} ({mod_dir}), which {user} does not link")

    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    targets = load_targets(Path(sys.argv[1]).resolve())
    headers = {h.relative_to(ROOT) for h in (ROOT / "src").rglob("*.h")}
    problems = find_problems(targets, headers, lambda p: (ROOT / p).read_text(errors="replace"))
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} layering fault(s)")
        return 1
    print(f"check_layers: the includes of {len(targets)} targets keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
