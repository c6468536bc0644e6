#!/usr/bin/env python3
"""The third-party list (cmake/third_party.json) as a release's SPDX 2.3 document, and
the check that THIRD-PARTY-NOTICES says the same as that list.

  sbom.py spdx --version V --created ISO-TIME --exe windows-x86_64=agent.exe \
      --exe linux-x86_64=agent --out sbom.spdx.json
  sbom.py check-notices

Python standard library only.
"""

import argparse
import hashlib
import json
import os
import re
import sys
import uuid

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


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", text)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def document(components, version, created, executables):
    """executables: [(platform, path)]; platform is e.g. windows-x86_64 or linux-aarch64."""
    sums = [(platform, path, sha256(path)) for platform, path in executables]
    # Unique per release and the same for the same bytes: a rebuild names the same document.
    seed = version + "".join(digest for _, _, digest in sums)
    namespace = ("https://quorvel.example/spdx/quorvel-agent-" + version + "-" +
                 str(uuid.uuid5(uuid.NAMESPACE_URL, seed)))
    packages, relationships = [], []
    for c in components:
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
        packages.append({
            "SPDXID": own,
            "name": "quorvel-agent (" + platform + ")",
            "versionInfo": version,
            "packageFileName": os.path.basename(path),
            "supplier": "Organization: Quorvel",
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "checksums": [{"algorithm": "SHA256", "checksumValue": digest}],
            "licenseConcluded": OWN_LICENSE,
            "licenseDeclared": OWN_LICENSE,
            "copyrightText": "Copyright Quorvel",
            "primaryPackagePurpose": "APPLICATION",
        })
        relationships.append({"spdxElementId": "SPDXRef-DOCUMENT",
                              "relationshipType": "DESCRIBES", "relatedSpdxElement": own})
        for c in components:
            how = c.get(system)
            if how:
                relationships.append({
                    "spdxElementId": own, "relationshipType": RELATIONSHIPS[how],
                    "relatedSpdxElement": spdx_id("Package-" + c["name"])})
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
        "hasExtractedLicensingInfos": [{
            "licenseId": OWN_LICENSE,
            "name": "Quorvel proprietary licence",
            "extractedText": "The agent itself is proprietary software of Quorvel.",
        }],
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
    if headings != wanted:
        problems.append(f"the notices have the sections {headings}, the list {wanted}")
    for c in components:
        if c["version"] not in c["notice"]:
            problems.append(f"{c['name']}: the notice line does not name version {c['version']}")
        section = next((lines for lines in sections if lines[0] == c["notice"]), None)
        if section is not None and c["copyright"] not in section:
            problems.append(f"{c['name']}: the notice lacks the line '{c['copyright']}'")
        for system in ("windows", "linux"):
            if c.get(system) not in (None, *RELATIONSHIPS):
                problems.append(f"{c['name']}: {system} is '{c[system]}', not one of "
                                f"{sorted(RELATIONSHIPS)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default=DATA)
    sub = parser.add_subparsers(dest="command", required=True)
    spdx = sub.add_parser("spdx", help="write the SPDX document of a release")
    spdx.add_argument("--version", required=True)
    spdx.add_argument("--created", required=True, help="UTC time, YYYY-MM-DDThh:mm:ssZ")
    spdx.add_argument("--exe", action="append", required=True, metavar="PLATFORM=PATH")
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
    doc = document(components, args.version, args.created, executables)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=2, ensure_ascii=False)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
