#!/usr/bin/env bash
# The package targets of a build without UpdateKey: left out of the default build, and
# failing with the reason when asked for, unless AllowUnsignedUpdates is named; a build
# with a key, or one that names it, makes them by default.
#   package_trust_test.sh <source> <toolchain file or ""> <target>...
set -euo pipefail
src=$1 toolchain=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/package-trust.XXXXXX")
trap 'rm -rf "$work"' EXIT
key=RWTuMMqoY/Hv5pIndTawW2fMuYOzM0lk9raaZxA4CAUkKTD626kgTtX3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

configure() { # name cmake-options...
  local name=$1
  shift
  cmake -S "$src" -B "$work/$name" -G Ninja -DAGENT_TESTS=OFF \
    ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} "$@" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
}
in_default_build() { # name target
  ninja -C "$work/$1" -t query all | sed -n '/input:/,/outputs:/p' | grep -qx "    $2"
}

configure plain
grep -q "Packages not built: .*AllowUnsignedUpdates" "$work/plain.log" ||
  fail "the configure step does not say that the packages are not built"
for target in "$@"; do
  ! in_default_build plain "$target" || fail "$target is part of a default build without UpdateKey"
  if out=$(cmake --build "$work/plain" --target "$target" 2>&1); then
    fail "$target was built without UpdateKey"
  elif ! grep -q "not built: an agent without UpdateKey" <<<"$out"; then
    fail "$target failed without saying why: $out"
  fi
done

configure named -DAllowUnsignedUpdates=ON
configure keyed -DUpdateKey="$key"
for name in named keyed; do
  for target in "$@"; do
    in_default_build "$name" "$target" || fail "$target is not part of the $name build"
  done
done
[ "$failures" = 0 ]
