#!/usr/bin/env bash
# Builds the agent for the development server, starts that server with a sample answer
# (tools/devserver/settings.json: a phone number, two lines of information, colours)
# and runs the agent: the Windows executable under Wine by default, the native Linux
# build with --native. Without a display it starts a virtual one (Xvfb) and saves a
# screenshot of the panel. Ctrl-C stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."

native=0
[ "${1:-}" = "--native" ] && native=1
port=8765
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/agent-run.XXXXXX")
pids=()
prefix=

stop_all() {
  trap - INT TERM EXIT
  [ -n "$prefix" ] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$prefix" ] && rm -rf "$prefix"
  echo "run: stopped; the server's records stay in $run_dir"
}
trap stop_all INT TERM EXIT

bash scripts/deps.sh
if [ $native = 1 ]; then
  bash scripts/linux-deps.sh
  cmake --preset linux -DBaseUrl="http://127.0.0.1:$port" >/dev/null
  cmake --build --preset linux -j "$(nproc)" --target agent
else
  bash scripts/windows-deps.sh
  cmake --preset windows -DBaseUrl="http://127.0.0.1:$port" >/dev/null
  cmake --build --preset windows -j "$(nproc)" --target agent
fi

if ! python3 - "$port" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
then
  echo "run: port $port is in use; stop whatever listens there (the agent's server is built in)" >&2
  exit 1
fi

python3 tools/devserver/devserver.py --port "$port" --quiet \
  --settings tools/devserver/settings.json --record "$run_dir/requests.jsonl" \
  2>"$run_dir/devserver.log" &
pids+=($!)

if [ -z "${DISPLAY:-}" ]; then
  # -noreset: a reset as the old agent leaves would drop the restarted one's connection.
  Xvfb :57 -screen 0 1920x1080x24 -br -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:57
  screenshot=1
fi

cat <<EOF2
run: development server on http://127.0.0.1:$port (answers from tools/devserver/settings.json;
     edit that file while it runs to change the panel at the next report)
run: received reports: curl -s http://127.0.0.1:$port/_control/requests
     or the JSON lines in $run_dir/requests.jsonl
run: agent log below; Ctrl-C stops the agent, the server and the display
EOF2

if [ $native = 1 ]; then
  build/linux/agent &
  pids+=($!)
else
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  prefix=$(scripts/wine-prefix.sh)
  export WINEPREFIX="$prefix"
  # Wine reports Windows 7, whose registry has no major version number; the agent needs it.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' \
    /v CurrentMajorVersionNumber /t REG_DWORD /d 10 /f >/dev/null 2>&1
  mkdir -p "$prefix/drive_c/Agent"
  cp build/windows/agent.exe "$prefix/drive_c/Agent/agent.exe"
  (cd "$prefix/drive_c/Agent" && exec wine 'C:\Agent\agent.exe') &
  pids+=($!)
fi

# The start is the supervisor; it runs the worker, which draws and reports, and starts it
# again when it ends in any way but a clean one (try: kill -9 the worker's pid).
(sleep 8; echo "run: the agent's processes (pid, parent, resident KiB): the supervisor first, then its worker"
 ps -o pid=,ppid=,rss=,comm= -C agent,agent.exe | sed 's/^/run:   /') &
pids+=($!)

if [ "${screenshot:-0}" = 1 ]; then
  sleep 15
  import -window root "$run_dir/screen.png" && echo "run: screenshot of the screen: $run_dir/screen.png"
fi
wait
