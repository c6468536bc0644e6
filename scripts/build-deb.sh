#!/usr/bin/env bash
# Builds the Debian package: build-deb.sh <agent> <version> <out.deb>
#   /usr/lib/quorvel-agent/agent              the agent, stripped
#   /etc/xdg/autostart/quorvel-agent.desktop  starts it at every desktop login
#   /usr/share/doc/quorvel-agent/copyright    the third-party notices
#   /usr/share/lintian/overrides/quorvel-agent  why libcurl is linked in
# Depends comes from dpkg-shlibdeps, from the libraries the agent links.
set -euo pipefail

agent=$1
version=$2
out=$3
here=$(cd "$(dirname "$0")/.." && pwd)
name=quorvel-agent
arch=$(dpkg --print-architecture)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
doc=$root/usr/share/doc/$name
install -d -m 755 "$root/DEBIAN" "$root/usr/lib/$name" "$root/etc/xdg/autostart" "$doc"
install -m 755 "$agent" "$root/usr/lib/$name/agent"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/lib/$name/agent"
install -m 644 "$here/resources/linux/$name.desktop" "$root/etc/xdg/autostart/$name.desktop"

{
  echo "Quorvel Agent"
  echo
  echo "The agent itself is proprietary software of Quorvel."
  echo "It links or embeds the components below, under their own licences."
  echo
  # Debian ships the Apache licence once, in common-licenses; the copy here points there.
  sed '/^                                 Apache License$/,$d' "$here/THIRD-PARTY-NOTICES"
  echo "On Debian systems the complete text of the Apache License, Version 2.0"
  echo "is in /usr/share/common-licenses/Apache-2.0."
} >"$doc/copyright"
chmod 644 "$doc/copyright"

# libcurl is linked in on purpose (scripts/linux-deps.sh): lintian is told why.
install -d -m 755 "$root/usr/share/lintian/overrides"
cat >"$root/usr/share/lintian/overrides/$name" <<OVERRIDES
# libcurl is built for the agent with HTTP and HTTPS only: Debian's own loads Kerberos,
# LDAP, SSH and more at start, about 5 MiB resident on every desktop for nothing.
$name: embedded-library curl [usr/lib/$name/agent]
OVERRIDES
chmod 644 "$root/usr/share/lintian/overrides/$name"

# The date of the commit built, so that the same source gives the same package.
when=$(git -C "$here" log -1 --format=%cD 2>/dev/null || date -R)
cat >"$tmp/changelog" <<CHANGES
$name ($version) unstable; urgency=medium

  * Release $version.

 -- Quorvel Agent Team <agent@quorvel.example>  $when
CHANGES
gzip -9n <"$tmp/changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"

# dpkg-shlibdeps wants a source tree around it.
mkdir -p "$tmp/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$tmp/src/debian/control"
depends=$(cd "$tmp/src" && dpkg-shlibdeps -O -e"$root/usr/lib/$name/agent" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "build-deb: no dependencies found" >&2; exit 1; }

cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: Quorvel Agent Team <agent@quorvel.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: admin
Priority: optional
Description: workstation inventory agent with a desktop information panel
 Reports this computer's inventory (network identity, account, system,
 hardware) to the organisation's server and shows a small panel with the
 computer name, the user, the addresses and support contacts on the
 desktop. It starts at every desktop login. Updates come through the
 package manager.
CONTROL
(cd "$root" && find usr etc -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
echo /etc/xdg/autostart/$name.desktop >"$root/DEBIAN/conffiles"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums" "$root/DEBIAN/conffiles"

fakeroot dpkg-deb --build -Zxz "$root" "$out" >/dev/null
