#!/usr/bin/env bash
# Builds the native libcurl from Debian's source package: HTTP and HTTPS over GnuTLS and
# nothing else, as a static library, into a prefix cached outside the source tree. Debian's
# own libcurl links Kerberos, LDAP, SSH with OpenSSL's libcrypto, RTMP and more, and every
# process that links it loads them all at start: about 5 MiB resident that the agent never
# uses. The prefix is keyed by the source version, the compiler and this recipe, and
# reused while none of them changes.
# Prints nothing but progress on stderr; the prefix is reachable as $cache/linuxdeps/current.
set -euo pipefail

cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent}
jobs=$(nproc)

say() { echo "linux-deps: $*" >&2; }

mkdir -p "$cache/linuxdeps"
# One builder at a time; a second caller waits and then reuses the result.
exec 9>"$cache/linuxdeps/.lock"
flock 9

bash "$(dirname "$0")/deb-src.sh"
# The .dsc file name carries the version apt would fetch.
id=$(apt-get source --print-uris curl 2>/dev/null | grep -o "[^/']*\.dsc" | head -n1)
[ -n "$id" ] || { say "cannot resolve the source package of curl"; exit 1; }
tls_v=$(dpkg-query -W -f='${Version}' libgnutls28-dev)
cc_v=$(gcc -dumpfullversion)
key=$( { echo "$id"; echo "$tls_v"; echo "$cc_v"; cat "$0"; } | sha256sum | cut -c1-16)
prefix="$cache/linuxdeps/$key"

if [ -f "$prefix/.complete" ]; then
  ln -sfn "$key" "$cache/linuxdeps/current"
  say "reusing $prefix"
  exit 0
fi

say "building into $prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/linuxdeps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"

cd "$work"
# apt checks the files against the signed archive index.
apt-get source --download-only curl >/dev/null 2>&1
dpkg-source --no-check -x ./*.dsc >/dev/null

say "curl (about 5 minutes)"
(
  cd "$(ls -d curl-*/)"
  # Position-independent: it goes into a position-independent executable. The CA bundle
  # and folder are Debian's, as its own libcurl has them.
  ./configure --prefix="$prefix" --disable-shared --enable-static --with-pic \
    --with-gnutls --with-zlib \
    --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --with-ca-path=/etc/ssl/certs \
    --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
    --without-librtmp --without-libssh2 --without-libssh --without-libgsasl --without-gssapi \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-ntlm-wb \
    >/dev/null
  make -C lib -j"$jobs" >/dev/null
  make -C lib install >/dev/null
  make -C include install >/dev/null
)

touch "$prefix/.complete"
ln -sfn "$key" "$cache/linuxdeps/current"
say "done"
