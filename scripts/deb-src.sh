#!/usr/bin/env bash
# Makes sure apt knows a deb-src entry, which scripts/linux-deps.sh and
# scripts/windows-deps.sh need for Debian's source packages; adds bookworm main if none.
# Under a lock: the two may run at once, and two apt-get updates at once fail on apt's own.
set -euo pipefail

cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent}
mkdir -p "$cache"
exec 9>"$cache/.deb-src.lock"
flock 9

if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "deb-src: adding an entry for bookworm main" >&2
  cat >/etc/apt/sources.list.d/quorvel-deb-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq
fi
