#!/usr/bin/env bash
# The servers a test talks to, all on 127.0.0.1:
#   the development server (HTTP and HTTPS, with a test CA made by openssl),
#   tinyproxy, and a second tinyproxy that demands Basic authentication.
#
#   test-servers.sh start DIR   starts them and writes DIR/servers.json
#   test-servers.sh stop DIR    stops what `start` started in DIR
#
# CTest fixtures run it for the Windows tests (a Windows program under Wine cannot
# start Linux programs); native tests run it themselves.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?usage: test-servers.sh start|stop DIR}
dir=${2:?usage: test-servers.sh start|stop DIR}
proxy_user=agent
proxy_password='s3cret.pass'

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() { # port
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "test-servers: nothing listens on port $1" >&2
  return 1
}

start_tinyproxy() { # name port [basic-auth line]
  local name=$1 port=$2 auth=${3:-}
  cat >"$dir/$name.conf" <<EOF
Port $port
Listen 127.0.0.1
Timeout 60
LogFile "$dir/$name.log"
LogLevel Info
PidFile "$dir/$name.tinyproxy-pid"
MaxClients 20
Allow 127.0.0.1
$auth
EOF
  : >"$dir/$name.log"
  tinyproxy -d -c "$dir/$name.conf" >"$dir/$name.out" 2>&1 &
  echo $! >"$dir/$name.pid"
  wait_for_port "$port"
}

start() {
  stop 2>/dev/null || true
  mkdir -p "$dir"
  rm -f "$dir/ports.json" "$dir/servers.json"
  python3 "$here/devserver.py" --port 0 --https-port 0 --cert-dir "$dir/certs" \
    --port-file "$dir/ports.json" --quiet >"$dir/devserver.out" 2>&1 &
  echo $! >"$dir/devserver.pid"
  for _ in $(seq 1 200); do
    [ -s "$dir/ports.json" ] && break
    sleep 0.1
  done
  [ -s "$dir/ports.json" ] || { cat "$dir/devserver.out" >&2; exit 1; }

  local proxy auth_proxy
  proxy=$(free_port)
  start_tinyproxy tinyproxy "$proxy"
  auth_proxy=$(free_port)
  start_tinyproxy tinyproxy-auth "$auth_proxy" "BasicAuth $proxy_user $proxy_password"

  python3 - "$dir" "$proxy" "$auth_proxy" "$proxy_user" "$proxy_password" <<'EOF'
import json, os, sys
d, proxy, auth_proxy, user, password = sys.argv[1:]
servers = json.load(open(os.path.join(d, "ports.json")))
servers.update({
    "proxy": int(proxy), "proxy_log": os.path.join(d, "tinyproxy.log"),
    "auth_proxy": int(auth_proxy), "auth_proxy_log": os.path.join(d, "tinyproxy-auth.log"),
    "proxy_user": user, "proxy_password": password,
})
tmp = os.path.join(d, "servers.json.tmp")
with open(tmp, "w") as f:
    json.dump(servers, f)
os.replace(tmp, os.path.join(d, "servers.json"))
EOF
}

# A stopped server may linger as a zombie until whoever adopted it reaps it.
alive() { # pid
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

stop() {
  for name in devserver tinyproxy tinyproxy-auth; do
    local pidfile="$dir/$name.pid"
    [ -f "$pidfile" ] || continue
    local pid
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      alive "$pid" || break
      sleep 0.1
    done
    rm -f "$pidfile"
  done
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: test-servers.sh start|stop DIR" >&2; exit 2 ;;
esac
