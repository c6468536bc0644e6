#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine (as root):
#   native tests, Windows tests under Wine, ASan+UBSan and TSan tests, and the fuzzers.
# FUZZ_SECONDS sets each fuzzer's time (default 60), FUZZ_SEED its seed (default 1;
# 0 lets libFuzzer pick one). STAGES limits the stages run, e.g. STAGES="linux windows"
# (default: all of deps format linux windows asan tsan fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

stages=${STAGES:-"deps format linux windows asan tsan fuzz"}
fuzz_seconds=${FUZZ_SECONDS:-60}
fuzz_seed=${FUZZ_SEED:-1}
jobs=$(nproc)
want() { [[ " $stages " == *" $1 "* ]]; }
banner() { printf '\n==== %s ====\n' "$*"; }

# GUI tests need a display; give them a virtual one when there is none.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

build() { # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

if want deps; then
  banner "dependencies"
  bash scripts/deps.sh
  bash scripts/windows-deps.sh
fi

if want format; then
  banner "clang-format"
  git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
  echo "formatted"
fi

if want linux; then
  banner "native build and tests"
  build linux
  with_display ctest --preset linux -j "$jobs"
fi

if want windows; then
  banner "Windows build and tests under Wine"
  build windows
  with_display ctest --preset windows -j "$jobs"
fi

if want asan; then
  banner "AddressSanitizer + UndefinedBehaviorSanitizer"
  build asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    with_display ctest --preset asan -j "$jobs"
fi

if want tsan; then
  banner "ThreadSanitizer"
  build tsan
  # clang-14's TSan cannot map its shadow under high ASLR entropy: run without ASLR.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    with_display setarch "$(uname -m)" -R ctest --preset tsan -j "$jobs"
fi

if want fuzz; then
  banner "fuzzers, ${fuzz_seconds} s each"
  build fuzz
  for f in build/fuzz/tests/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="tests/fuzz/corpus/$name"
    [ -d "$seeds" ] || seeds=
    echo "-- $name"
    # A fixed seed makes a run repeatable: a finding here can be replayed as it was found.
    # Longer exploratory runs take FUZZ_SEED=0 (libFuzzer then picks one).
    "$f" -seed="$fuzz_seed" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      "$corpus" $seeds 2>&1 | tail -n 12
  done
fi

banner "all stages passed: $stages"
