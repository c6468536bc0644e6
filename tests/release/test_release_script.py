"""scripts/release.sh refuses bad input before it builds anything, and the SBOM and the
third-party notices come from one list."""

import copy
import importlib.util
import json
import os
import re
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
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120,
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


def named(components, name):
    return next(c for c in components if c["name"] == name)


def without_section(components, text, name):
    """The notices less the section of the list's component name."""
    sbom = load_sbom()
    heading = named(components, name)["notice"]
    start = text.index("\n" + sbom.SEPARATOR + "\n" + heading + "\n")
    end = text.find("\n" + sbom.SEPARATOR + "\n", start + 1)
    return text[:start] + (text[end:] if end >= 0 else "\n")


DISAGREEMENTS = [
    ("a version moved on in the list only",
     lambda c, t: (c[1].update(version="8.0.0") or c, t), "does not name version 8.0.0"),
    ("a component in the list only",
     lambda c, t: (c + [{**c[0], "name": "extra", "notice": "extra 1.0", "version": "1.0"}], t),
     "extra 1.0"),
    ("a section in the notices only",
     lambda c, t: ([x for x in c if x["name"] != "libsodium"], t),
     "the notices' section 'libsodium 1.0.18"),
    # The runtime that agent.exe links statically: its notices must ship with it.
    ("winpthreads' section gone",
     lambda c, t: (c, without_section(c, t, "winpthreads")), "the list's 'winpthreads (mingw-w64)"),
    ("libstdc++'s section gone",
     lambda c, t: (c, without_section(c, t, "libstdc++")), "the list's 'libstdc++ (GCC)"),
    ("libgcc's section gone",
     lambda c, t: (c, without_section(c, t, "libgcc")), "the list's 'libgcc (GCC)"),
    ("a licence text changed in the notices only",
     lambda c, t: (c, t.replace("LUCENT DISCLAIMS ALL", "LUCENT DISCLAIMS SOME")),
     "mingw-w64-crt: the notice lacks the text of LicenseRef-gdtoa-Lucent"),
    ("a LicenseRef without its text",
     lambda c, t: (named(c, "mingw-w64-crt")["licenseRefs"].pop("LicenseRef-Keith-Marshall")
                   and c, t),
     "mingw-w64-crt: the list gives no text for LicenseRef-Keith-Marshall"),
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


# The Depends field of the .deb below: dpkg-shlibdeps may write alternatives too.
DEPENDS = "libc6 (>= 2.34), libglfw3 (>= 3.3), libcurl4 (>= 7.16.2) | libcurl3-gnutls, zlib1g"


def fake_deb(tmp_path, exe):
    root = tmp_path / "deb"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN" / "control").write_text(
        "Package: quorvel-agent\nVersion: 1.0.0.5\nArchitecture: amd64\n"
        f"Maintainer: t <t@example.org>\nDepends: {DEPENDS}\nDescription: test\n")
    (root / "usr/lib/quorvel-agent").mkdir(parents=True)
    shutil.copy(exe, root / "usr/lib/quorvel-agent/agent")
    deb = tmp_path / "quorvel-agent_1.0.0.5_amd64.deb"
    run("dpkg-deb", "--build", "--root-owner-group", str(root), str(deb))
    return deb


def spdx(tmp_path, *pairs):
    out = tmp_path / "sbom.spdx.json"
    p = subprocess.run(["python3", os.path.join(ROOT, "scripts", "sbom.py"), "spdx",
                        "--version", "1.0.0.5", "--created", "2026-12-16T10:00:00Z",
                        *[x for opt, value in pairs for x in (opt, value)], "--out", str(out)],
                       capture_output=True, text=True)
    return p, out


def test_the_spdx_document_names_each_executable_and_what_it_holds(tmp_path):
    sbom = load_sbom()
    (tmp_path / "agent.exe").write_bytes(b"MZ windows")
    (tmp_path / "agent").write_bytes(b"\x7fELF linux")
    deb = fake_deb(tmp_path, tmp_path / "agent")
    msis = {name: tmp_path / name for name in ("agent.msi", "agent-machine.msi")}
    for name, path in msis.items():
        path.write_bytes(b"MSI " + name.encode())
    p, out = spdx(tmp_path, ("--exe", f"windows-x86_64={tmp_path / 'agent.exe'}"),
                  ("--exe", f"linux-x86_64={tmp_path / 'agent'}"),
                  ("--deb", f"linux-x86_64={deb}"),
                  *[("--msi", f"windows-x86_64={path}") for path in msis.values()])
    assert p.returncode == 0, p.stderr
    doc = json.loads(out.read_text())
    assert doc["spdxVersion"] == "SPDX-2.3" and doc["dataLicense"] == "CC0-1.0"
    ids = [p["SPDXID"] for p in doc["packages"]]
    assert len(ids) == len(set(ids))
    for r in doc["relationships"]:
        assert {r["spdxElementId"], r["relatedSpdxElement"]} <= set(ids) | {"SPDXRef-DOCUMENT"}
    # Every LicenseRef- a package names has its text in the document.
    defined = {x["licenseId"] for x in doc["hasExtractedLicensingInfos"] if x["extractedText"]}
    for pkg in doc["packages"]:
        assert set(sbom.license_refs(pkg["licenseDeclared"])) <= defined, pkg["name"]
    by_name = {p["name"]: p for p in doc["packages"]}
    exe = by_name["quorvel-agent (windows-x86_64)"]
    assert exe["checksums"] == [{"algorithm": "SHA256",
                                 "checksumValue": sbom.sha256(tmp_path / "agent.exe")}]
    links = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
             for r in doc["relationships"]}
    for c in sbom.load():
        pkg = by_name[c["name"]]
        assert (pkg["versionInfo"], pkg["licenseDeclared"]) == (c["version"], c["license"])
        for platform in ("windows-x86_64", "linux-x86_64"):
            own = by_name[f"quorvel-agent ({platform})"]["SPDXID"]
            how = c.get(platform.split("-")[0])
            held = {kind for a, kind, b in links if (a, b) == (own, pkg["SPDXID"])}
            # The Windows-only runtime is linked into agent.exe and into nothing else.
            assert held == ({sbom.RELATIONSHIPS[how]} if how else set()), (c["name"], platform)
    assert ("SPDXRef-DOCUMENT", "DESCRIBES", exe["SPDXID"]) in links

    # The .deb holds the Linux agent and depends on what its Depends names, each clause as
    # written; none of that is said of the Windows agent.
    package = by_name["quorvel-agent (linux-x86_64 Debian package)"]
    assert package["checksums"][0]["checksumValue"] == sbom.sha256(deb)
    assert package["packageFileName"] == deb.name
    assert ("SPDXRef-DOCUMENT", "DESCRIBES", package["SPDXID"]) in links
    assert (package["SPDXID"], "CONTAINS", by_name["quorvel-agent (linux-x86_64)"]["SPDXID"]) \
        in links
    # Each installer holds the Windows agent, and only that.
    for name, path in msis.items():
        msi = by_name[f"quorvel-agent (windows-x86_64 {name})"]
        assert (msi["packageFileName"], msi["checksums"][0]["checksumValue"]) == \
            (name, sbom.sha256(path))
        assert ("SPDXRef-DOCUMENT", "DESCRIBES", msi["SPDXID"]) in links
        assert {(kind, b) for a, kind, b in links if a == msi["SPDXID"]} == \
            {("CONTAINS", exe["SPDXID"])}
    name_of = {p["SPDXID"]: p["name"] for p in doc["packages"]}
    depends = [r for r in doc["relationships"] if r["relationshipType"] == "DEPENDS_ON"]
    assert {r["spdxElementId"] for r in depends} == {package["SPDXID"]}
    expected = {("libc6", "Depends: libc6 (>= 2.34)"), ("libglfw3", "Depends: libglfw3 (>= 3.3)"),
                ("libcurl4", "Depends: libcurl4 (>= 7.16.2) | libcurl3-gnutls"),
                ("libcurl3-gnutls", "Depends: libcurl4 (>= 7.16.2) | libcurl3-gnutls"),
                ("zlib1g", "Depends: zlib1g")}
    assert {(name_of[r["relatedSpdxElement"]], r["comment"]) for r in depends} == expected
    for name, _ in expected:
        assert by_name[name]["licenseDeclared"] == "NOASSERTION"
        assert by_name[name]["externalRefs"][0]["referenceLocator"] == f"pkg:deb/debian/{name}"


def test_a_debian_package_without_its_executable_is_refused(tmp_path):
    (tmp_path / "agent.exe").write_bytes(b"MZ windows")
    (tmp_path / "agent").write_bytes(b"\x7fELF linux")
    deb = fake_deb(tmp_path, tmp_path / "agent")
    p, out = spdx(tmp_path, ("--exe", f"windows-x86_64={tmp_path / 'agent.exe'}"),
                  ("--deb", f"linux-x86_64={deb}"))
    assert p.returncode == 1 and "linux-x86_64, which no --exe names" in p.stderr, p.stderr
    assert not out.exists()


BUILD_MSI = os.path.join(ROOT, "scripts", "build-msi.sh")


@pytest.mark.parametrize("kind", [[], ["--machine"]], ids=["per-user", "per-machine"])
def test_both_installers_refuse_a_version_beyond_a_product_version(tmp_path, kind):
    exe = tmp_path / "agent.exe"
    exe.write_bytes(b"MZ windows")
    for version in ("1.0.66.0", "1.0.0.1000", "256.0.0.1", "1.0.5"):
        out = tmp_path / f"{version}.msi"
        p = subprocess.run(["bash", BUILD_MSI, *kind, str(exe), version, str(out)],
                           capture_output=True, text=True)
        assert p.returncode == 1 and "does not fit a product version" in p.stderr, version
        assert not out.exists()
    # The highest that fits is built, and carries the list's leftovers as removal rows.
    out = tmp_path / "agent.msi"
    run("bash", BUILD_MSI, *kind, str(exe), "1.0.65.535", str(out))
    props = run("msiinfo", "export", str(out), "Property").stdout
    assert "ProductVersion\t1.0.65535" in props
    assert ("ALLUSERS\t1" in props) == bool(kind)
    with open(os.path.join(ROOT, "src", "internal", "app", "api", "update", "detail",
                           "update_files.h")) as f:
        header = f.read()
    listed = re.findall(r'^\s*"(\.[^"]+)",', header.split("kSiblingSuffixes = {")[1].split("};")[0],
                        re.M)
    assert ".new" in listed and ".old" in listed
    rows = run("msiinfo", "export", str(out), "RemoveFile").stdout.splitlines()[3:]
    removed = {r.split("\t")[2] for r in rows if r.split("\t")[3] == "INSTALLFOLDER"}
    assert removed == {"", "agent.exe"} | {".agent.exe" + s for s in listed}
