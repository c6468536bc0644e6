#!/usr/bin/env bash
# Makes sure apt knows deb-src entries for bookworm, bookworm-updates and bookworm-security,
# which scripts/linux-deps.sh and scripts/windows-deps.sh need for Debian's source
# packages: without the last two a fix between point releases (curl's, say) would never
# reach a build. Adds them, on the mirrors of Debian's own entries, where one is missing.
# Under a lock: the two may run at once, and two apt-get updates at once fail on apt's own.
set -euo pipefail

cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent}
mkdir -p "$cache"
exec 9>"$cache/.deb-src.lock"
flock 9

suites=(bookworm bookworm-updates bookworm-security)
ours=/etc/apt/sources.list.d/quorvel-deb-src.sources
wanted='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'

# The suites whose source indexes apt would fetch, whichever file names them.
configured=$(apt-get indextargets --format '$(RELEASE)' 'Identifier: Sources' 2>/dev/null |
  sort -u)
missing=()
for suite in "${suites[@]}"; do
  grep -qx "$suite" <<<"$configured" || missing+=("$suite")
done
# An entry of an earlier version of this script is brought up to this one's.
if [ ${#missing[@]} -gt 0 ] || { [ -f "$ours" ] && [ "$(cat "$ours")" != "$wanted" ]; }; then
  echo "deb-src: adding entries for ${suites[*]}" >&2
  printf '%s\n' "$wanted" >"$ours"
  apt-get update -qq
fi
