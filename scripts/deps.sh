#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the run command need.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  autoconf automake libtool
  wine wine64 xvfb xauth x11-utils imagemagick
  libglfw3-dev libstb-dev nlohmann-json3-dev libgnutls28-dev zlib1g-dev
  libx11-dev libxrandr-dev libgl-dev libgl1-mesa-dri
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format
  tinyproxy python3 python3-pytest openssl fonts-roboto-unhinted iproute2
  libsodium-dev minisign wixl msitools lintian desktop-file-utils xdotool fakeroot
  osslsigncode ccache stress-ng
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The tests start tinyproxies of their own, each on a free port; a machine that had
  # no tinyproxy running before gets none from its package either. Debian's invoke-rc.d
  # asks policy-rc.d whether to start a service; one already there is left alone.
  policy=/usr/sbin/policy-rc.d
  if [[ " ${missing[*]} " == *" tinyproxy "* ]] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n[ "$1" = tinyproxy ] && exit 101\nexit 0\n' >"$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
exit 0
