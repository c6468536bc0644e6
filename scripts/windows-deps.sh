#!/usr/bin/env bash
# Builds the Windows-side libraries (GLFW, zlib, curl with schannel, libsodium, googletest) from
# Debian's source packages with the mingw-w64 posix-threads toolchain, into a prefix
# cached outside the source tree. The prefix is keyed by the source versions, the
# compiler and this recipe, and reused while none of them changes.
# Prints nothing but progress on stderr; the prefix is reachable as $cache/windeps/current.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent}
toolchain="$here/../cmake/mingw-w64-x86_64-posix.cmake"
host=x86_64-w64-mingw32
jobs=$(nproc)

say() { echo "windows-deps: $*" >&2; }

# The .dsc file names carry the versions apt would fetch.
source_ids() {
  for p in glfw3 curl zlib libsodium; do
    apt-get source --print-uris "$p" 2>/dev/null | grep -o "[^/']*\.dsc" | head -n1
  done
}

mkdir -p "$cache/windeps"
# One builder at a time; a second caller waits and then reuses the result.
exec 9>"$cache/windeps/.lock"
flock 9

bash "$(dirname "$0")/deb-src.sh"
ids=$(source_ids)
[ "$(echo "$ids" | grep -c dsc)" -eq 4 ] || { say "cannot resolve source packages: $ids"; exit 1; }
gtest_v=$(dpkg-query -W -f='${Version}' googletest)
cc_v=$($host-gcc-posix -dumpfullversion)
patches=("$here"/patches/*.patch)
key=$( { echo "$ids"; echo "$gtest_v"; echo "$cc_v"; cat "$0" "$toolchain" "${patches[@]}"; } |
  sha256sum | cut -c1-16)
prefix="$cache/windeps/$key"

if [ -f "$prefix/.complete" ]; then
  ln -sfn "$key" "$cache/windeps/current"
  say "reusing $prefix"
  exit 0
fi

say "building into $prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/windeps.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"

cd "$work"
apt-get source --download-only glfw3 curl zlib libsodium >/dev/null 2>&1
for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done

cmake_cross() { # src build [args...]
  local src=$1 build=$2; shift 2
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
}

say "zlib"
zsrc=$(ls -d zlib-*/)
cmake_cross "$zsrc" zbuild
cmake --build zbuild --target zlibstatic >/dev/null
cp zbuild/libzlibstatic.a "$prefix/lib/libz.a"
cp "$zsrc/zlib.h" zbuild/zconf.h "$prefix/include/"

# The rest in three parts at once: their configure scripts run on one core each.
glfw_and_googletest() {
  say "glfw"
  # A window on a desktop whose only OpenGL is Windows' own software renderer; and no
  # joystick libraries (each patch says why).
  for p in glfw-software-pixel-formats glfw-no-joysticks; do
    patch -s -d "$(ls -d glfw3-*/)" -p1 <"$here/patches/$p.patch"
  done
  cmake_cross "$(ls -d glfw3-*/)" gbuild -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  cmake --build gbuild --target install >/dev/null

  say "googletest"
  cmake_cross /usr/src/googletest tbuild -Dgtest_force_shared_crt=ON
  cmake --build tbuild --target install >/dev/null
}

curl_schannel() {
  say "curl (about 3 minutes)"
  cd "$(ls -d curl-*/)"
  ./configure --host=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
    --prefix="$prefix" --disable-shared --enable-static \
    --with-schannel --with-zlib="$prefix" \
    --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
    --without-librtmp --without-libssh2 --without-libgsasl \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-ntlm-wb \
    >/dev/null
  make -C lib -j"$jobs" >/dev/null
  make -C lib install >/dev/null
  make -C include install >/dev/null
}

libsodium() {
  say "libsodium"
  cd "$(ls -d libsodium-*/)"
  # Debian's source package carries configure.ac only.
  [ -x ./configure ] || autoreconf -fi >/dev/null 2>&1
  ./configure --host=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
    --prefix="$prefix" --disable-shared --enable-static --disable-pie >/dev/null
  make -j"$jobs" >/dev/null
  make install >/dev/null
}

pids=()
for part in glfw_and_googletest curl_schannel libsodium; do
  (set -e; "$part") &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { say "a library failed to build"; exit 1; }

say "headers shared with the native build"
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/include/stb"
cp /usr/include/stb/stb_truetype.h "$prefix/include/stb/"

touch "$prefix/.complete"
ln -sfn "$key" "$cache/windeps/current"
say "done"
