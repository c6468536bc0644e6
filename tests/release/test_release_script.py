"""scripts/release.sh refuses bad input before it builds anything, and the SBOM and the
third-party notices come from one list."""

import copy
import importlib.util
import json
import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """A committed copy of this work tree: the script's clean-tree check sees a clean one."""
    dst = tmp_path_factory.mktemp("tree")
    files = run("git", "-C", ROOT, "ls-files", "-z").stdout.split("\0")
    for name in filter(None, files):
        if os.path.isfile(os.path.join(ROOT, name)):
            os.makedirs(os.path.join(dst, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), os.path.join(dst, name))
    git = ["git", "-C", str(dst), "-c", "user.name=t", "-c", "user.email=t@example.org"]
    run(*git, "init", "-q")
    run(*git, "add", "-A")
    run(*git, "commit", "-q", "-m", "copy")
    return dst


def minisign_key(directory, name, password=None):
    pub, sec = os.path.join(directory, name + ".pub"), os.path.join(directory, name + ".sec")
    if password is None:
        run("minisign", "-G", "-W", "-p", pub, "-s", sec)
    else:
        subprocess.run(["minisign", "-G", "-p", pub, "-s", sec], check=True,
                       input=f"{password}\n{password}\n", capture_output=True, text=True)
    with open(pub) as f:
        return f.read().splitlines()[1], sec


def certificate(directory, name, password=None):
    cert, key = os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-sha256", "-nodes", "-days", "2",
        "-subj", f"/CN={name}", "-addext", "extendedKeyUsage=codeSigning",
        "-keyout", key, "-out", cert)
    if password is not None:
        # The password reaches openssl through its environment, as the script's does.
        run("openssl", "pkey", "-in", key, "-aes256", "-passout", "env:PW", "-out", key + ".enc",
            env={**os.environ, "PW": password})
        key += ".enc"
    return cert, key


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    d = str(tmp_path_factory.mktemp("keys"))
    k = {}
    k["pub"], k["sec"] = minisign_key(d, "release")
    k["other_pub"], k["other_sec"] = minisign_key(d, "other")
    k["locked_pub"], k["locked_sec"] = minisign_key(d, "locked", password="minisign-secret-1")
    k["cert"], k["cert_key"] = certificate(d, "signer", password="cert-secret-2")
    k["p12"] = os.path.join(d, "signer.p12")
    run("openssl", "pkcs12", "-export", "-in", k["cert"], "-inkey", k["cert_key"],
        "-passin", "env:PW", "-passout", "env:PW", "-out", k["p12"],
        env={**os.environ, "PW": "cert-secret-2"})
    k["other_cert"], _ = certificate(d, "stranger")
    k["pub3"] = ",".join([k["pub"], k["other_pub"], k["pub"]])
    return k


def release(tree, tmp_path, args, env=None, dirty=False):
    if dirty:
        with open(os.path.join(tree, "README.md"), "a") as f:
            f.write("\nan uncommitted line\n")
    out, build = tmp_path / "dist", tmp_path / "build"
    try:
        p = subprocess.run(["bash", os.path.join(tree, "scripts", "release.sh"), *args,
                            "--out", str(out), "--build-dir", str(build)],
                           capture_output=True, text=True, timeout=120,
                           env={**os.environ, **(env or {})})
    finally:
        if dirty:
            run("git", "-C", str(tree), "checkout", "README.md")
    return p, out, build


def good_args(k):
    return {"--version": "1.0.0.5", "--base-url": "https://reports.example.org",
            "--project-code": "ABCD", "--update-key": k["pub"], "--minisign-key": k["sec"],
            "--download-url": "https://downloads.example.org/agent/1.0.0.5"}


# (case, changes to the arguments (None: leave it out), environment, dirty, what the message says)
REFUSALS = [
    ("no update key", {"--update-key": None}, {}, False, "missing --update-key"),
    ("no minisign key", {"--minisign-key": None}, {}, False, "missing --minisign-key"),
    ("three-part version", {"--version": "1.0.5"}, {}, False,
     "AppVersion must be four numbers separated by dots"),
    ("version beyond the installer's", {"--version": "1.0.66.0"}, {}, False,
     "does not fit a product version"),
    ("base url not http", {"--base-url": "ftp://reports.example.org"}, {}, False,
     "BaseUrl must be an absolute http or https URL"),
    ("plain http beyond this machine", {"--base-url": "http://reports.example.org"}, {}, False,
     "Use an https BaseUrl, or configure with -DAllowPlainHttp=ON"),
    ("three update keys", {"--update-key": "@pub3"}, {}, False,
     "UpdateKey holds one public key, or two"),
    ("update key not a key", {"--update-key": "not-a-key"}, {}, False,
     "UpdateKey must be the base64 line of a minisign public key"),
    ("project code too long", {"--project-code": "ABCDE"}, {}, False,
     "ProjectCode must have four characters"),
    ("download url relative", {"--download-url": "agent/1.0.0.5"}, {}, False,
     "--download-url must be an absolute http or https URL"),
    ("minisign key of another pair", {"--minisign-key": "@other_sec"}, {}, False,
     "is not the secret key of --update-key"),
    ("wrong minisign password",
     {"--update-key": "@locked_pub", "--minisign-key": "@locked_sec"},
     {"RELEASE_MINISIGN_PASSWORD": "wrong-secret-3"}, False,
     "does not open with RELEASE_MINISIGN_PASSWORD"),
    ("encrypted minisign key without its password",
     {"--update-key": "@locked_pub", "--minisign-key": "@locked_sec"}, {}, False,
     "give its password in RELEASE_MINISIGN_PASSWORD"),
    ("certificate without its key", {"--authenticode-cert": "@cert"}, {}, False,
     "--authenticode-cert needs --authenticode-key"),
    ("key of another certificate",
     {"--authenticode-cert": "@other_cert", "--authenticode-key": "@cert_key"},
     {"RELEASE_AUTHENTICODE_PASSWORD": "cert-secret-2"}, False, "does not belong to the certificate"),
    ("wrong certificate password",
     {"--authenticode-cert": "@cert", "--authenticode-key": "@cert_key"},
     {"RELEASE_AUTHENTICODE_PASSWORD": "wrong-secret-4"}, False, "does not open"),
    ("wrong PKCS#12 password", {"--authenticode-cert": "@p12"},
     {"RELEASE_AUTHENTICODE_PASSWORD": "wrong-secret-4"}, False, "does not open"),
    ("timestamp without a certificate", {"--timestamp-url": "http://ts.example.org"}, {}, False,
     "need --authenticode-cert"),
    # Everything else is right (the key opens with its password, the PKCS#12 file with
    # its own): only the tree stops it.
    ("uncommitted changes",
     {"--update-key": "@locked_pub", "--minisign-key": "@locked_sec", "--authenticode-cert": "@p12"},
     {"RELEASE_MINISIGN_PASSWORD": "minisign-secret-1",
      "RELEASE_AUTHENTICODE_PASSWORD": "cert-secret-2"}, True, "uncommitted changes"),
]


@pytest.mark.parametrize("changes,env,dirty,says", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_refuses_before_building_and_says_what_to_fix(tree, keys, tmp_path, changes, env, dirty,
                                                      says):
    args = good_args(keys)
    for name, value in changes.items():
        if value is None:
            del args[name]
        else:
            args[name] = keys[value[1:]] if value.startswith("@") else value
    p, out, build = release(tree, tmp_path, [x for kv in args.items() for x in kv], env, dirty)
    assert p.returncode == 2, p.stdout + p.stderr
    assert "release: refused: " in p.stderr and says in p.stderr, p.stderr
    assert not build.exists() and not out.exists(), "it started a build"
    for secret in ("minisign-secret-1", "wrong-secret-3", "cert-secret-2", "wrong-secret-4"):
        assert secret not in p.stdout + p.stderr


def load_sbom():
    spec = importlib.util.spec_from_file_location("sbom", os.path.join(ROOT, "scripts", "sbom.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def notices():
    with open(os.path.join(ROOT, "THIRD-PARTY-NOTICES"), encoding="utf-8") as f:
        return f.read()


def test_the_notices_agree_with_the_third_party_list():
    sbom = load_sbom()
    assert sbom.notices_problems(sbom.load(), notices()) == []


DISAGREEMENTS = [
    ("a version moved on in the list only",
     lambda c, t: (c[1].update(version="8.0.0") or c, t), "does not name version 8.0.0"),
    ("a component in the list only",
     lambda c, t: (c + [{**c[0], "name": "extra", "notice": "extra 1.0", "version": "1.0"}], t),
     "extra 1.0"),
    ("a section in the notices only",
     lambda c, t: (c[:-1], t), "libsodium 1.0.18"),
    ("a notice heading edited",
     lambda c, t: (c, t.replace("\nzlib 1.2.13\n", "\nzlib 1.3\n")), "zlib 1.3"),
    ("a copyright line gone",
     lambda c, t: (c, t.replace("Copyright (c) 2013-2022 Niels Lohmann\n", "")),
     "nlohmann-json: the notice lacks the line"),
]


@pytest.mark.parametrize("change,says", [d[1:] for d in DISAGREEMENTS],
                         ids=[d[0] for d in DISAGREEMENTS])
def test_a_disagreement_between_notices_and_list_is_found(change, says):
    sbom = load_sbom()
    components, text = change(copy.deepcopy(sbom.load()), notices())
    problems = sbom.notices_problems(components, text)
    assert any(says in p for p in problems), problems


def test_the_spdx_document_names_each_executable_and_what_it_holds(tmp_path):
    sbom = load_sbom()
    (tmp_path / "agent.exe").write_bytes(b"MZ windows")
    (tmp_path / "agent").write_bytes(b"\x7fELF linux")
    out = tmp_path / "sbom.spdx.json"
    subprocess.run(["python3", os.path.join(ROOT, "scripts", "sbom.py"), "spdx",
                    "--version", "1.0.0.5", "--created", "2026-12-16T10:00:00Z",
                    "--exe", f"windows-x86_64={tmp_path / 'agent.exe'}",
                    "--exe", f"linux-x86_64={tmp_path / 'agent'}", "--out", str(out)],
                   check=True)
    doc = json.loads(out.read_text())
    assert doc["spdxVersion"] == "SPDX-2.3" and doc["dataLicense"] == "CC0-1.0"
    ids = [p["SPDXID"] for p in doc["packages"]]
    assert len(ids) == len(set(ids))
    for r in doc["relationships"]:
        assert {r["spdxElementId"], r["relatedSpdxElement"]} <= set(ids) | {"SPDXRef-DOCUMENT"}
    by_name = {p["name"]: p for p in doc["packages"]}
    exe = by_name["quorvel-agent (windows-x86_64)"]
    assert exe["checksums"] == [{"algorithm": "SHA256",
                                 "checksumValue": sbom.sha256(tmp_path / "agent.exe")}]
    links = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
             for r in doc["relationships"]}
    for c in sbom.load():
        pkg = by_name[c["name"]]
        assert (pkg["versionInfo"], pkg["licenseDeclared"]) == (c["version"], c["license"])
        for platform, how in (("windows-x86_64", c["windows"]), ("linux-x86_64", c["linux"])):
            own = by_name[f"quorvel-agent ({platform})"]["SPDXID"]
            assert (own, sbom.RELATIONSHIPS[how], pkg["SPDXID"]) in links
    assert ("SPDXRef-DOCUMENT", "DESCRIBES", exe["SPDXID"]) in links
