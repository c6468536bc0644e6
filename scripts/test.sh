#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine (as root):
#   native tests, Windows tests under Wine, ASan+UBSan and TSan tests, and the fuzzers.
# FUZZ_SECONDS sets each fuzzer's time (default 60), FUZZ_SEED its seed (default 1;
# 0 lets libFuzzer pick one). STAGES limits the stages run, e.g. STAGES="linux windows"
# (default: all of deps format linux windows asan tsan fuzz). AGENT_CCACHE=0 builds
# without the compiler cache.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=${STAGES:-"deps format linux windows asan tsan fuzz"}
fuzz_seconds=${FUZZ_SECONDS:-60}
fuzz_seed=${FUZZ_SEED:-1}
jobs=$(nproc)
want() { [[ " $stages " == *" $1 "* ]]; }

# Each stage's time, and the list of them at the end, also when a stage fails.
suite_start=$SECONDS
stage_times=()
stage= stage_title= stage_start=
stage_begin() { # name title
  stage=$1 stage_title=$2 stage_start=$SECONDS
  printf '\n==== %s ====\n' "$stage_title"
}
stage_end() { # [failed]
  local took=$((SECONDS - stage_start))
  if [ -n "${1:-}" ]; then
    printf '==== %s: failed after %d s ====\n' "$stage_title" "$took"
    stage_times+=("$stage $took s (failed)")
  else
    printf '==== %s: %d s ====\n' "$stage_title" "$took"
    stage_times+=("$stage $took s")
  fi
  stage=
}
summary() {
  local status=$?
  stop_windows_tests
  stop_fuzzers
  stop_prebuilds
  [ -z "$stage" ] || stage_end failed
  local IFS=,
  local list="${stage_times[*]}"
  printf '\nstages: %s%stotal %d s\n' "${list//,/, }" "${list:+, }" $((SECONDS - suite_start))
  exit "$status"
}
trap summary EXIT

# GUI tests need a display; give them a virtual one when there is none.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

build() { # preset
  # The Windows-side libraries, built once from Debian's sources and then taken from the
  # cache; built here rather than with the packages, so that on a fresh machine they are
  # made in the background while the native stage's tests run.
  [ "$1" != windows ] || bash scripts/windows-deps.sh
  # The native libcurl (HTTP and HTTPS only), likewise built once and cached.
  [ "$1" = windows ] || bash scripts/linux-deps.sh
  # Said every time: a build folder would otherwise keep the choice of its first run.
  local launcher=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
  [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] ||
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake --preset "$1" "${launcher[@]}" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The later stages' builds run in the background, at the lowest priority, from the moment
# the first stage's tests start: those tests mostly wait on agents, so the cores build
# meanwhile instead of idling. A stage waits for its preset's background build to end, then
# builds as usual: nothing is left to do, or it shows what failed.
prebuild_presets= prebuild_pid= prebuild_dir=build/prebuild
start_prebuilds() { # presets...
  [ -z "$prebuild_pid" ] || return 0
  local p
  for p in "$@"; do
    if want "$p"; then prebuild_presets+=" $p"; fi
  done
  [ -n "$prebuild_presets" ] || return 0
  rm -rf "$prebuild_dir"
  mkdir -p "$prebuild_dir"
  export -f build
  export jobs prebuild_dir
  # In a session of its own, so that the whole build ends with the suite.
  setsid nice -n 19 bash -c 'for p in "$@"; do
      build "$p" >"$prebuild_dir/$p.log" 2>&1
      echo $? >"$prebuild_dir/$p.status"
    done' prebuild $prebuild_presets &
  prebuild_pid=$!
}
await_prebuild() { # preset
  [[ " $prebuild_presets " == *" $1 "* ]] || return 0
  while [ ! -e "$prebuild_dir/$1.status" ] && kill -0 "$prebuild_pid" 2>/dev/null; do
    sleep 2
  done
  echo "background build of $1: exit $(cat "$prebuild_dir/$1.status" 2>/dev/null || echo none)"
}
stop_prebuilds() {
  [ -n "$prebuild_pid" ] || return 0
  kill -- -"$prebuild_pid" 2>/dev/null || true
  wait "$prebuild_pid" 2>/dev/null || true
}

if want deps; then
  stage_begin deps "dependencies"
  bash scripts/deps.sh
  stage_end
fi

# The compiler cache (set after deps, which installs it on a fresh machine): every preset,
# and the release that the end-to-end tests build, take it through CMake's launcher
# variables. It only ever returns what the compiler made for the same preprocessed input,
# command line and (with debug information) folder.
if [ "${AGENT_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-agent/ccache}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
  # Paths inside the clone are hashed relative to it, so another clone of the same commit
  # finds this one's work (the builds map the clone's folder away: -ffile-prefix-map).
  export CCACHE_BASEDIR=$PWD
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
else
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
fi

if want format; then
  stage_begin format "clang-format"
  git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
  echo "formatted"
  stage_end
fi

# One fuzzer: 60 s from the fixed seed on its own corpus and the seed corpus; its output
# goes to a log, printed when all have run.
fuzz_one() { # fuzzer
  local name corpus seeds
  name=$(basename "$1")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/corpus/$name"
  [ -d "$seeds" ] || seeds=
  # A fixed seed makes a run repeatable: a finding here can be replayed as it was found.
  # Longer exploratory runs take FUZZ_SEED=0 (libFuzzer then picks one).
  if "$1" -seed="$fuzz_seed" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    "$corpus" $seeds >"build/fuzz/logs/$name.log" 2>&1; then
    echo ok >"build/fuzz/logs/$name.status"
  else
    echo "failed ($?)" >"build/fuzz/logs/$name.status"
  fi
}
# All fuzzers, one per core; each leaves its log and status in build/fuzz/logs.
run_fuzzers() {
  local f
  export -f fuzz_one
  export fuzz_seed fuzz_seconds
  rm -rf build/fuzz/logs
  mkdir -p build/fuzz/logs
  for f in build/fuzz/tests/fuzz/*_fuzz; do
    [ -x "$f" ] && printf '%s\0' "$f"
  done | xargs -0 -r -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' fuzz
}

# The fuzzers run in the background as soon as the Windows tests are over, at the lowest
# priority, beside the sanitizer stages' tests (which mostly wait on agents); the fuzz stage
# then only prints what they found. Each still runs its full time from its fixed seed.
fuzz_pid= fuzz_job=build/fuzz-job
start_fuzzers() {
  want fuzz || return 0
  rm -rf "$fuzz_job"
  mkdir -p "$fuzz_job"
  export -f build await_prebuild fuzz_one run_fuzzers
  export jobs prebuild_presets prebuild_pid prebuild_dir fuzz_seed fuzz_seconds
  export windows_pid=${windows_pid:-} windows_dir fuzz_job
  # The Windows job writes its status as it ends (until the suite waits for it, its
  # process lingers, so its status file is what tells).
  setsid nice -n 19 bash -c 'while [ -n "$windows_pid" ] && [ ! -e "$windows_dir/status" ] &&
        kill -0 "$windows_pid" 2>/dev/null; do
        sleep 2
      done
      await_prebuild fuzz && build fuzz && run_fuzzers
      echo $? >"$fuzz_job/status"' >"$fuzz_job/log" 2>&1 &
  fuzz_pid=$!
}
stop_fuzzers() {
  [ -n "$fuzz_pid" ] || return 0
  kill -- -"$fuzz_pid" 2>/dev/null || true
  wait "$fuzz_pid" 2>/dev/null || true
}

# The Windows tests run beside the native and the sanitizer stages: they mostly wait on
# agents, and each preset's agents have a server port of their own (the windows preset's
# BaseUrl), and a virtual display of their own. Their output goes to a log, printed by the
# Windows stage, which comes after the sanitizer stages for that reason.
windows_pid= windows_dir=build/windows-tests
start_windows_tests() {
  want windows || return 0
  rm -rf "$windows_dir"
  mkdir -p "$windows_dir"
  export -f build await_prebuild
  export jobs prebuild_presets prebuild_pid prebuild_dir windows_dir
  # Always a virtual display of its own, numbered apart from the native stage's.
  setsid bash -c 'await_prebuild windows && build windows &&
      xvfb-run -a -n 80 -s "-screen 0 1920x1080x24" ctest --preset windows -j "$jobs"
      echo $? >"$windows_dir/status"' >"$windows_dir/log" 2>&1 &
  windows_pid=$!
}
stop_windows_tests() {
  [ -n "$windows_pid" ] || return 0
  kill -- -"$windows_pid" 2>/dev/null || true
  wait "$windows_pid" 2>/dev/null || true
}

if want linux; then
  stage_begin linux "native build and tests"
  build linux
  start_prebuilds windows asan tsan fuzz
  start_windows_tests
  start_fuzzers
  with_display ctest --preset linux -j "$jobs"
  stage_end
fi

if want asan; then
  stage_begin asan "AddressSanitizer + UndefinedBehaviorSanitizer"
  await_prebuild asan
  build asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    with_display ctest --preset asan -j "$jobs"
  stage_end
fi

if want tsan; then
  stage_begin tsan "ThreadSanitizer"
  await_prebuild tsan
  build tsan
  # clang-14's TSan cannot map its shadow under high ASLR entropy: run without ASLR.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    with_display setarch "$(uname -m)" -R ctest --preset tsan -j "$jobs"
  stage_end
fi

if want windows; then
  stage_begin windows "Windows build and tests under Wine"
  if [ -n "$windows_pid" ]; then
    echo "(run beside the native tests; their output follows)"
    wait "$windows_pid" || true
    windows_pid=
    cat "$windows_dir/log"
    [ "$(cat "$windows_dir/status" 2>/dev/null)" = 0 ] ||
      { echo "the Windows build or tests failed (log: $windows_dir/log)" >&2; exit 1; }
  else
    await_prebuild windows
    build windows
    with_display ctest --preset windows -j "$jobs"
  fi
  start_prebuilds fuzz
  stage_end
fi

if want fuzz; then
  stage_begin fuzz "fuzzers, ${fuzz_seconds} s each, ${jobs} at a time"
  if [ -n "$fuzz_pid" ]; then
    echo "(run in the background once the Windows tests were over)"
    wait "$fuzz_pid" || true
    fuzz_pid=
    cat "$fuzz_job/log"
    [ "$(cat "$fuzz_job/status" 2>/dev/null)" = 0 ] ||
      { echo "the fuzz build or run failed (log: $fuzz_job/log)" >&2; exit 1; }
  else
    await_prebuild fuzz
    build fuzz
    run_fuzzers || true
  fi
  failed=0 ran=0
  for f in build/fuzz/tests/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    ran=$((ran + 1))
    name=$(basename "$f")
    echo "-- $name: $(cat "build/fuzz/logs/$name.status" 2>/dev/null || echo "did not run")"
    tail -n 12 "build/fuzz/logs/$name.log" 2>/dev/null || true
    [ "$(cat "build/fuzz/logs/$name.status" 2>/dev/null)" = ok ] || failed=1
  done
  [ "$ran" -gt 0 ] || { echo "no fuzzer was built" >&2; exit 1; }
  [ "$failed" = 0 ] || { echo "a fuzzer failed (logs: build/fuzz/logs)" >&2; exit 1; }
  stage_end
fi

printf '\n==== all stages passed: %s ====\n' "$stages"
