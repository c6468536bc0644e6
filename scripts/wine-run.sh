#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh WINEPREFIX of its own (see
# wine-prefix.sh). If WINE_PREFIX_SETUP is set, it is run by bash with WINEPREFIX
# exported before the program starts (registry fixtures with `wine reg add`, say).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine reads command lines and file names in the Unix locale's character set: without a
# UTF-8 one (no LANG, as on a fresh machine), a fixture's 'Иван' reaches the registry as
# Latin-1 mojibake. The tests run in one locale, whatever the caller's.
export LC_ALL=C.UTF-8
prefix=$("$here/wine-prefix.sh") || { echo "wine-run: cannot make a prefix" >&2; exit 125; }
export WINEPREFIX="$prefix"
cleanup() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT

# The setup only writes fixtures (reg add /f), so running it again is harmless. A step of
# it once failed under load without a word, the cause unknown; one more try, after the
# prefix's wineserver has gone, keeps that from failing a test it only prepares for. The
# fixtures name the line that failed.
if [ -n "${WINE_PREFIX_SETUP:-}" ]; then
  bash -c "$WINE_PREFIX_SETUP"
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "wine-run: prefix setup failed (exit $status), trying once more" >&2
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    bash -c "$WINE_PREFIX_SETUP" || { echo "wine-run: prefix setup failed" >&2; exit 125; }
  fi
fi

wine "$@"
