#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh WINEPREFIX of its own.
# Fresh prefixes are copies of a template prefix, made once per Wine version, so a
# run never sees the registry or files that another run left behind.
# If WINE_PREFIX_SETUP is set, it is run by bash with WINEPREFIX exported before the
# program starts (registry fixtures with `wine reg add`, for example).
set -uo pipefail

cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
template="$cache/wine-template/$version"

mkdir -p "$cache/wine-template"
(
  flock 9
  if [ ! -f "$template/.complete" ]; then
    rm -rf "$template"
    WINEPREFIX="$template" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$template" wineserver -w
    touch "$template/.complete"
  fi
) 9>"$cache/wine-template/.lock"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/wineprefix.XXXXXX")
cp -a "$template/." "$prefix/"
export WINEPREFIX="$prefix"
cleanup() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT

if [ -n "${WINE_PREFIX_SETUP:-}" ]; then
  bash -c "$WINE_PREFIX_SETUP" || { echo "wine-run: prefix setup failed" >&2; exit 125; }
fi

wine "$@"
