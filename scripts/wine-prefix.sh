#!/usr/bin/env bash
# Makes a fresh WINEPREFIX and prints its path. Fresh prefixes are copies of a template
# prefix, made once per Wine version, so a prefix never holds what another run left
# behind. The caller removes the prefix (after `wineserver -k`).
set -euo pipefail

cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The template's regional settings come from the Unix locale: the one the tests run in.
export LC_ALL=C.UTF-8
version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)
# The suffix names the template's recipe: a changed recipe makes a new template.
template="$cache/wine-template/$version-nodialog-utf8"

mkdir -p "$cache/wine-template"
(
  flock 9
  if [ ! -f "$template/.complete" ]; then
    rm -rf "$template"
    WINEPREFIX="$template" wineboot -i >/dev/null 2>&1
    # A crashed program gets its backtrace written and ends, instead of waiting for
    # somebody to close the debugger's dialog until the test's time runs out.
    WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\WineDbg' \
      /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    WINEPREFIX="$template" wineserver -w
    touch "$template/.complete"
  fi
) 9>"$cache/wine-template/.lock"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/wineprefix.XXXXXX")
cp -a "$template/." "$prefix/"
echo "$prefix"
