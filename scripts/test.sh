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
  stop_jobs
  [ -z "$stage" ] || stage_end failed
  local IFS=,
  local list="${stage_times[*]}"
  printf '\nstages: %s%stotal %d s\n' "${list//,/, }" "${list:+, }" $((SECONDS - suite_start))
  exit "$status"
}
trap summary EXIT

# The software renderer (llvmpipe) starts a thread per core for each screen of each
# process and ends them as the process ends: on a 15-core machine about 30 for one canvas
# test, all exiting just before LeakSanitizer stops the threads to look for leaks (the
# likely cause of a crash of its tracer, seen once), and hundreds beside each other in a
# loaded run. What the tests draw is small: two threads draw it on any machine.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

# GUI tests need a display; give them a virtual one when there is none. An X server by
# default resets when its last client leaves, and drops a connection that arrives just
# then: as one test ends and the next starts, Wine's display driver (which does not try
# again) would fail the new test's first window. -noreset keeps the server as it is.
xvfb_args="-screen 0 1920x1080x24 -noreset"
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "$xvfb_args" "$@"; fi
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
  # The targets and their links, for the layering check below (CMake's file API).
  mkdir -p "build/$1/.cmake/api/v1/query" && touch "build/$1/.cmake/api/v1/query/codemodel-v2"
  cmake --preset "$1" "${launcher[@]}" >/dev/null
  # Each step's failure is the function's: a background job's shell has no `set -e`.
  cmake --build --preset "$1" -j "$jobs" || return
  # The includes keep to the targets' links (the build's own, per platform).
  case $1 in linux | windows) python3 scripts/check_layers.py "build/$1" || return ;; esac
}

# Background jobs: each runs in a session of its own, so that it ends with the suite; its
# output goes to build/jobs/NAME.log and its exit status to build/jobs/NAME.status (until
# the suite waits for it, an ended job's process lingers: the status file is what tells).
job_dir=build/jobs
declare -A job_pids=()
start_job() { # name normal|low script
  local lower=
  # At the lowest priority, a job takes only what the others leave. nice alone would order
  # only the job's own processes: the kernel first shares the cores equally between sessions
  # (autogroups), so the session itself is lowered.
  [ "$2" != low ] || lower='echo 19 >/proc/self/autogroup 2>/dev/null; renice -n 19 $$ >/dev/null;'
  mkdir -p "$job_dir"
  rm -f "$job_dir/$1.status"
  setsid bash -c "$lower $3
    echo \$? >$job_dir/$1.status" >"$job_dir/$1.log" 2>&1 &
  job_pids[$1]=$!
}
# A running job's share: the whole session's (the kernel's autogroup) and its processes'.
# Raising it back to normal needs no privilege for the autogroup; plain nice needs root.
job_priority() { # name low|normal
  local pid=${job_pids[$1]:-} nice=0
  [ -n "$pid" ] || return 0
  [ "$2" != low ] || nice=19
  echo "$nice" >"/proc/$pid/autogroup" 2>/dev/null || true
  renice -n "$nice" -g "$pid" >/dev/null 2>&1 || true
}
finish_job() { # name what: waits for it, prints its output, and fails if it did
  wait "${job_pids[$1]}" || true
  unset "job_pids[$1]"
  cat "$job_dir/$1.log"
  [ "$(cat "$job_dir/$1.status" 2>/dev/null)" = 0 ] ||
    { echo "$2 failed (log: $job_dir/$1.log)" >&2; exit 1; }
}
stop_jobs() {
  local name
  for name in "${!job_pids[@]}"; do
    kill -- -"${job_pids[$name]}" 2>/dev/null || true
    wait "${job_pids[$name]}" 2>/dev/null || true
  done
}

# The sanitizer and fuzz builds run in the background at the lowest priority from the
# native stage's start: they take the cores whenever the native build and the tests, which
# mostly wait on agents, leave them idle. A stage waits for its preset's background build,
# then builds as usual: nothing is left to do, or it shows what failed.
prebuild_presets= prebuild_dir=build/prebuild prebuild_pid=
start_prebuilds() { # presets...
  local p
  for p in "$@"; do
    if want "$p"; then prebuild_presets+=" $p"; fi
  done
  [ -n "$prebuild_presets" ] || return 0
  rm -rf "$prebuild_dir"
  mkdir -p "$prebuild_dir"
  export -f build
  export jobs prebuild_dir
  start_job prebuild low "for p in $prebuild_presets; do
      build \$p >$prebuild_dir/\$p.log 2>&1
      echo \$? >$prebuild_dir/\$p.status
    done"
  prebuild_pid=${job_pids[prebuild]}
}
await_prebuild() { # preset
  [[ " $prebuild_presets " == *" $1 "* ]] || return 0
  while [ ! -e "$prebuild_dir/$1.status" ] && [ ! -e "$job_dir/prebuild.status" ] &&
    kill -0 "$prebuild_pid" 2>/dev/null; do
    sleep 2
  done
  echo "background build of $1: exit $(cat "$prebuild_dir/$1.status" 2>/dev/null || echo none)"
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

# The fuzzers run in the background at the lowest priority as soon as their build is done,
# beside the other stages' tests (which mostly wait on agents); the fuzz stage then only
# prints what they found. Each still runs its full time from its fixed seed.
start_fuzzers() {
  want fuzz || return 0
  export -f build await_prebuild fuzz_one run_fuzzers
  export jobs prebuild_presets prebuild_pid prebuild_dir job_dir fuzz_seed fuzz_seconds
  start_job fuzz low 'await_prebuild fuzz && build fuzz && run_fuzzers'
}

# The Windows build and tests run in the background from the native stage's start, at the
# same priority as the native ones: they are the longest chain (the Windows-side libraries,
# the cross build, then tests that mostly wait on Wine). Each preset's agents have a server
# port of their own (the windows preset's BaseUrl) and a virtual display of their own. The
# output is printed by the Windows stage, which comes after the sanitizer stages for that.
start_windows_tests() {
  want windows || return 0
  export -f build
  export jobs xvfb_args
  # Always a virtual display of its own, numbered apart from the native stage's.
  start_job windows normal 'build windows &&
    xvfb-run -a -n 80 -s "$xvfb_args" ctest --preset windows -j "$jobs"'
}

if want linux; then
  stage_begin linux "native build and tests"
  start_windows_tests
  start_prebuilds asan tsan fuzz
  start_fuzzers
  build linux
  with_display ctest --preset linux -j "$jobs"
  stage_end
fi

if want asan; then
  stage_begin asan "AddressSanitizer + UndefinedBehaviorSanitizer"
  # While this stage waits for its background build, that build is all there is to do.
  job_priority prebuild normal
  await_prebuild asan
  job_priority prebuild low
  build asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    with_display ctest --preset asan -j "$jobs"
  stage_end
fi

if want tsan; then
  stage_begin tsan "ThreadSanitizer"
  # While this stage waits for its background build, that build is all there is to do.
  job_priority prebuild normal
  await_prebuild tsan
  job_priority prebuild low
  build tsan
  # clang-14's TSan cannot map its shadow under high ASLR entropy: run without ASLR.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    with_display setarch "$(uname -m)" -R ctest --preset tsan -j "$jobs"
  stage_end
fi

if want windows; then
  stage_begin windows "Windows build and tests under Wine"
  if [ -n "${job_pids[windows]:-}" ]; then
    echo "(run beside the native tests; their output follows)"
    finish_job windows "the Windows build or tests"
  else
    build windows
    with_display ctest --preset windows -j "$jobs"
  fi
  stage_end
fi

if want fuzz; then
  stage_begin fuzz "fuzzers, ${fuzz_seconds} s each, ${jobs} at a time"
  if [ -n "${job_pids[fuzz]:-}" ]; then
    echo "(run in the background once built)"
    # Nothing else is left to run: the rest of their build and run gets the cores.
    job_priority prebuild normal
    job_priority fuzz normal
    finish_job fuzz "the fuzz build or run"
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
