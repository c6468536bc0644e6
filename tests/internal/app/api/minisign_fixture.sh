#!/usr/bin/env bash
# Release keys and signatures made by the real minisign tool, for the update tests:
#   minisign_fixture.sh DIR
# DIR/release.key       the base64 line of the release public key (what UpdateKey holds)
# DIR/other.key         a second key, which signed nothing the tests accept
# DIR/payload           a build of version 1.0.0.5 as the Linux version marker names it
# DIR/payload.minisig          prehashed signature by the release key
# DIR/payload.legacy.minisig   legacy (not prehashed) signature by the release key
# DIR/payload.other.minisig    signature by the other key
# DIR/payload.release.minisig  prehashed, trusted comment "quorvel-agent test-platform 1.0.0.5"
# DIR/payload.release-legacy.minisig  the same, legacy
# DIR/payload.default.minisig  prehashed, minisign's default trusted comment (with tabs)
# DIR/payload.next.minisig     by a third key, "next", with the release comment
# The secret keys stay in DIR, which is inside the build tree: they are made afresh
# for every build and never committed.
set -euo pipefail
dir=${1:?usage: minisign_fixture.sh DIR}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
minisign -G -W -p release.pub -s release.sec >/dev/null
minisign -G -W -p other.pub -s other.sec >/dev/null
sed -n 2p release.pub >release.key
minisign -G -W -p next.pub -s next.sec >/dev/null
sed -n 2p other.pub >other.key
sed -n 2p next.pub >next.key
printf 'new program\0QUORVEL-AGENT-VERSION=1.0.0.5\0rest of the program' >payload
minisign -S -s release.sec -m payload -x payload.minisig -t 'release 1.0.0.5' >/dev/null
minisign -S -l -s release.sec -m payload -x payload.legacy.minisig -t 'release 1.0.0.5' >/dev/null
minisign -S -s other.sec -m payload -x payload.other.minisig -t 'release 1.0.0.5' >/dev/null
release='quorvel-agent test-platform 1.0.0.5'
minisign -S -s release.sec -m payload -x payload.release.minisig -t "$release" >/dev/null
minisign -S -l -s release.sec -m payload -x payload.release-legacy.minisig -t "$release" >/dev/null
minisign -S -s release.sec -m payload -x payload.default.minisig >/dev/null
minisign -S -s next.sec -m payload -x payload.next.minisig -t "$release" >/dev/null
touch stamp
