#!/usr/bin/env python3
"""The third-party list (cmake/third_party.json) as a release's SPDX 2.3 document, and
the check that THIRD-PARTY-NOTICES says the same as that list.

  sbom.py spdx --version V --created ISO-TIME --exe windows-x86_64=agent.exe \
      --exe linux-x86_64=agent --deb linux-x86_64=quorvel-agent_V_amd64.deb \
      --msi windows-x86_64=agent.msi --msi windows-x86_64=agent-machine.msi \
      --out sbom.spdx.json
  sbom.py check-notices

Each executable links or embeds the list's components (STATIC_LINK, DYNAMIC_LINK,
CONTAINS); a Debian package CONTAINS its platform's executable and DEPENDS_ON each
package its Depends field names, as dpkg-deb reads it from the .deb; a Windows Installer
package CONTAINS its platform's executable.

Python standard library only, and dpkg-deb for --deb.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid
from urllib.parse import quote

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "cmake", "third_party.json")
NOTICES = os.path.join(ROOT, "THIRD-PARTY-NOTICES")
SEPARATOR = "=" * 72
OWN_LICENSE = "LicenseRef-Quorvel-Proprietary"
# How an executable holds a component, as SPDX relationship types.
RELATIONSHIPS = {"static": "STATIC_LINK", "dynamic": "DYNAMIC_LINK", "embedded": "CONTAINS"}


def load(path=DATA):
    with open(path, encoding="utf-8") as f:
        return json.load(f)["components"]


def license_refs(expression):
    """The LicenseRef- identifiers of an SPDX licence expression."""
    return re.findall(r"LicenseRef-[A-Za-z0-9.-]+", expression)


def words(text):
    return " ".join(text.split())


def deb_fields(path):
    """The control fields of a .deb that the document uses."""
    p = subprocess.run(["dpkg-deb", "--field", path, "Version", "Depends"],
                       capture_output=True, text=True)
    if p.returncode != 0:
        raise ValueError(f"dpkg-deb cannot read {path}: {p.stderr.strip()}")
    fields, name = {}, None
    for line in p.stdout.splitlines():
        if line[:1] in (" ", "\t") and name:
            fields[name] += " " + line.strip()
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def depends_clauses(depends):
    """A Depends field as [(clause, [package names])]: 'a (>= 1) | b' names a and b."""
    clauses = []
    for clause in filter(None, (words(c) for c in depends.split(","))):
        names = []
        for alternative in clause.split("|"):
            m = re.match(r"\s*([a-z0-9][a-z0-9+.-]+)", alternative)
            if not m:
                raise ValueError(f"'{clause}' in Depends names no package")
            names.append(m.group(1))
        clauses.append((clause, names))
    return clauses


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", text)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def own_package(spdxid, name, version, path, digest, purpose):
    return {
        "SPDXID": spdxid,
        "name": name,
        "versionInfo": version,
        "packageFileName": os.path.basename(path),
        "supplier": "Organization: Quorvel",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256", "checksumValue": digest}],
        "licenseConcluded": OWN_LICENSE,
        "licenseDeclared": OWN_LICENSE,
        "copyrightText": "Copyright Quorvel",
        "primaryPackagePurpose": purpose,
    }


def debian_dependency(spdxid, name):
    """A package that a .deb depends on: the package manager installs it, the release does
    not ship it, so the document asserts no licence for it."""
    return {
        "SPDXID": spdxid,
        "name": name,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "NOASSERTION",
        "copyrightText": "NOASSERTION",
        "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                          "referenceLocator": "pkg:deb/debian/" + quote(name, safe="")}],
        "primaryPackagePurpose": "LIBRARY",
    }


def document(components, version, created, executables, debs=(), msis=()):
    """executables: [(platform, path)]; platform is e.g. windows-x86_64 or linux-aarch64.
    debs and msis: [(platform, path)] of Debian and Windows Installer packages, each around
    that platform's executable."""
    sums = [(platform, path, sha256(path)) for platform, path in executables]
    deb_sums = [(platform, path, sha256(path)) for platform, path in debs]
    msi_sums = [(platform, path, sha256(path)) for platform, path in msis]
    for kind, packed in (("Debian package", deb_sums), ("Windows Installer package", msi_sums)):
        for platform, path, _ in packed:
            if platform not in [p for p, _, _ in sums]:
                raise ValueError(f"the {kind} {path} is for {platform}, which no --exe names")
    # Unique per release and the same for the same bytes: a rebuild names the same document.
    seed = version + "".join(digest for _, _, digest in sums + deb_sums + msi_sums)
    namespace = ("https://quorvel.example/spdx/quorvel-agent-" + version + "-" +
                 str(uuid.uuid5(uuid.NAMESPACE_URL, seed)))
    packages, relationships = [], []
    extracted = {OWN_LICENSE: ("Quorvel proprietary licence",
                               "The agent itself is proprietary software of Quorvel.")}
    for c in components:
        for ref, info in c.get("licenseRefs", {}).items():
            extracted[ref] = (info["name"], "\n".join(info["text"]))
        packages.append({
            "SPDXID": spdx_id("Package-" + c["name"]),
            "name": c["name"],
            "versionInfo": c["version"],
            "downloadLocation": "NOASSERTION",
            "homepage": c["homepage"],
            "filesAnalyzed": False,
            "licenseConcluded": c["license"],
            "licenseDeclared": c["license"],
            "copyrightText": c["copyright"],
        })
    for platform, path, digest in sums:
        system = platform.split("-")[0]
        own = spdx_id("Package-quorvel-agent-" + platform)
        packages.append(own_package(own, "quorvel-agent (" + platform + ")", version, path,
                                    digest, "APPLICATION"))
        relationships.append({"spdxElementId": "SPDXRef-DOCUMENT",
                              "relationshipType": "DESCRIBES", "relatedSpdxElement": own})
        for c in components:
            how = c.get(system)
            if how:
                relationships.append({
                    "spdxElementId": own, "relationshipType": RELATIONSHIPS[how],
                    "relatedSpdxElement": spdx_id("Package-" + c["name"])})
    dependencies = {}
    for platform, path, digest in deb_sums:
        fields = deb_fields(path)
        deb = spdx_id("Package-quorvel-agent-deb-" + platform)
        packages.append(own_package(deb, "quorvel-agent (" + platform + " Debian package)",
                                    fields["Version"], path, digest, "INSTALL"))
        relationships += [
            {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
             "relatedSpdxElement": deb},
            {"spdxElementId": deb, "relationshipType": "CONTAINS",
             "relatedSpdxElement": spdx_id("Package-quorvel-agent-" + platform)}]
        for clause, names in depends_clauses(fields.get("Depends", "")):
            for name in names:
                dep = spdx_id("DebianPackage-" + name)
                dependencies.setdefault(dep, debian_dependency(dep, name))
                relationships.append({"spdxElementId": deb, "relationshipType": "DEPENDS_ON",
                                      "relatedSpdxElement": dep, "comment": "Depends: " + clause})
    packages += dependencies.values()
    for platform, path, digest in msi_sums:
        name = os.path.basename(path)
        msi = spdx_id("Package-quorvel-agent-" + platform + "-" + name)
        packages.append(own_package(msi, f"quorvel-agent ({platform} {name})", version, path,
                                    digest, "INSTALL"))
        relationships += [
            {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
             "relatedSpdxElement": msi},
            {"spdxElementId": msi, "relationshipType": "CONTAINS",
             "relatedSpdxElement": spdx_id("Package-quorvel-agent-" + platform)}]
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": "quorvel-agent-" + version,
        "documentNamespace": namespace,
        "creationInfo": {"created": created,
                         "creators": ["Organization: Quorvel", "Tool: quorvel-agent-sbom"]},
        "packages": packages,
        "relationships": relationships,
        "hasExtractedLicensingInfos": [
            {"licenseId": ref, "name": name, "extractedText": text}
            for ref, (name, text) in extracted.items()],
    }


def notice_sections(text):
    """The notices' sections after the introduction, each as its list of lines."""
    parts = text.split("\n" + SEPARATOR + "\n")
    return [part.strip("\n").split("\n") for part in parts[1:]]


def notices_problems(components, text):
    """What makes the notices disagree with the list; empty when they agree."""
    sections = notice_sections(text)
    headings = [lines[0] for lines in sections]
    wanted = [c["notice"] for c in components]
    problems = []
    for w in wanted:
        if w not in headings:
            problems.append(f"the list's '{w}' has no section in the notices")
    for h in headings:
        if h not in wanted:
            problems.append(f"the notices' section '{h}' is not in the list")
    if sorted(headings) == sorted(wanted) and headings != wanted:
        problems.append(f"the notices have the sections in the order {headings}, "
                        f"the list {wanted}")
    for c in components:
        if c["version"] not in c["notice"]:
            problems.append(f"{c['name']}: the notice line does not name version {c['version']}")
        section = next((lines for lines in sections if lines[0] == c["notice"]), None)
        if section is not None and c["copyright"] not in section:
            problems.append(f"{c['name']}: the notice lacks the line '{c['copyright']}'")
        # A LicenseRef- means nothing to a reader of the SBOM without its text, and the text
        # is only right if the notices carry the same.
        refs = c.get("licenseRefs", {})
        for ref in license_refs(c["license"]):
            if ref not in refs:
                problems.append(f"{c['name']}: the list gives no text for {ref}")
            elif section is not None and words("\n".join(refs[ref]["text"])) not in \
                    words("\n".join(section)):
                problems.append(f"{c['name']}: the notice lacks the text of {ref}")
        for ref in refs:
            if ref not in license_refs(c["license"]):
                problems.append(f"{c['name']}: {ref} has a text but is not in its licence")
        for system in ("windows", "linux"):
            if c.get(system) not in (None, *RELATIONSHIPS):
                problems.append(f"{c['name']}: {system} is '{c[system]}', not one of "
                                f"{sorted(RELATIONSHIPS)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", default=DATA)
    sub = parser.add_subparsers(dest="command", required=True)
    spdx = sub.add_parser("spdx", help="write the SPDX document of a release")
    spdx.add_argument("--version", required=True)
    spdx.add_argument("--created", required=True, help="UTC time, YYYY-MM-DDThh:mm:ssZ")
    spdx.add_argument("--exe", action="append", required=True, metavar="PLATFORM=PATH")
    spdx.add_argument("--deb", action="append", default=[], metavar="PLATFORM=PATH",
                      help="the Debian package around that platform's executable")
    spdx.add_argument("--msi", action="append", default=[], metavar="PLATFORM=PATH",
                      help="a Windows Installer package around that platform's executable")
    spdx.add_argument("--out", required=True)
    check = sub.add_parser("check-notices", help="check THIRD-PARTY-NOTICES against the list")
    check.add_argument("--notices", default=NOTICES)
    args = parser.parse_args()

    components = load(args.data)
    with open(NOTICES if args.command == "spdx" else args.notices, encoding="utf-8") as f:
        problems = notices_problems(components, f.read())
    if problems:
        for p in problems:
            print(f"sbom: {p}", file=sys.stderr)
        return 1
    if args.command == "check-notices":
        return 0
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", args.created):
        parser.error(f"--created must be YYYY-MM-DDThh:mm:ssZ, got {args.created}")
    executables = [tuple(item.split("=", 1)) for item in args.exe]
    debs = [tuple(item.split("=", 1)) for item in args.deb]
    try:
        msis = [tuple(item.split("=", 1)) for item in args.msi]
        doc = document(components, args.version, args.created, executables, debs, msis)
    except (ValueError, OSError) as e:
        print(f"sbom: {e}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
