#!/usr/bin/env bash
# Builds the agent and runs it. On a fresh Debian 12 machine (as root) this installs
# everything first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/windows-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

echo "run: built build/windows/agent.exe"
echo "run: the report cycle, the development server and the panel are not wired in yet;"
echo "run: this build only announces its settings. Starting it under Wine:"
exec scripts/wine-run.sh build/windows/agent.exe
