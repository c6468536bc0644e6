#!/usr/bin/env bash
# One full local inventory by this agent and by two established inventory agents from
# Debian (fusioninventory-agent, ocsinventory-agent), one after the other on this machine:
# wall time and peak RSS of each run (GNU time: the largest process of the run), and a
# table of the baseboard, memory, processor, disk and network values each reports.
#
#   bench/compare_inventory.sh [--user NAME] [BUILD_DIR]     (as root; BUILD_DIR: build/linux)
#
# --user also runs ours as that (non-root) user, as on a desktop. The peers are installed
# here because only this comparison uses them; they stay installed.
set -euo pipefail
cd "$(dirname "$0")/.."

user=
if [ "${1:-}" = "--user" ]; then
  user=$2
  shift 2
fi
build=${1:-build/linux}
out=$(mktemp -d "${TMPDIR:-/tmp}/inventory-compare.XXXXXX")

if ! command -v fusioninventory-inventory >/dev/null || ! command -v ocsinventory-agent >/dev/null ||
  [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    fusioninventory-agent ocsinventory-agent time >"$out/apt.log"
fi
cmake --build "$build" --target inventory_once >/dev/null
ours=$(realpath "$build/bench/inventory_once")

measure() { # name command...
  local name=$1
  shift
  /usr/bin/time -o "$out/$name.time" -f "%e %M" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr" ||
    echo "compare: $name failed, see $out/$name.stderr" >&2
}

measure ours "$ours"
if [ -n "$user" ]; then
  cp "$ours" "$out/inventory_once"
  chmod 755 "$out" "$out/inventory_once"
  measure ours-user runuser -u "$user" -- "$out/inventory_once"
fi
measure fusioninventory fusioninventory-inventory
measure fusioninventory-nosoftware fusioninventory-inventory --no-category=software
measure ocsinventory ocsinventory-agent --stdout
measure ocsinventory-nosoftware ocsinventory-agent --stdout --nosoftware

python3 bench/compare_inventory.py "$out" | tee "$out/report.md"
echo "compare: outputs in $out" >&2
