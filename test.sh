#!/usr/bin/env bash
# Installs what is missing, checks the layout, builds with AddressSanitizer
# and UndefinedBehaviorSanitizer, runs the static checks and every test,
# then runs each fuzz target briefly from its seed corpus. Ends with the
# time each stage took, also when one fails.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=$(nproc)

# Each stage's wall time, printed as a table when the script ends, however
# it ends, so that a slow or a failing stage shows at once.
STAGES=()
stage_name=""
stage_start=0
stage() {
  stage_end ok
  stage_name=$1
  stage_start=$SECONDS
  echo "=== $stage_name"
}
stage_end() {
  if [ -n "$stage_name" ]; then
    STAGES+=("$stage_name|$((SECONDS - stage_start))|$1")
    stage_name=""
  fi
}
stage_table() {
  local status=$? row name secs result
  stage_end "$([ $status -eq 0 ] && echo ok || echo FAILED)"
  echo
  printf '%-28s %9s  %s\n' stage "time" result
  for row in "${STAGES[@]}"; do
    IFS='|' read -r name secs result <<<"$row"
    printf '%-28s %5d:%02d  %s\n' "$name" $((secs / 60)) $((secs % 60)) "$result"
  done
  printf '%-28s %5d:%02d  %s\n' total $((SECONDS / 60)) $((SECONDS % 60)) \
    "$([ $status -eq 0 ] && echo ok || echo "FAILED (exit $status)")"
  exit $status
}
trap stage_table EXIT

stage deps
./scripts/deps.sh
. scripts/build_env.sh

# The layout first: it takes seconds and needs no build.
stage format/layout
./scripts/check_format.sh

stage "ASan build"
mapfile -t args < <(configure_args build/asan)
cmake -S . -B build/asan "${args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIUM_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$JOBS"

# The static checks, on every source: with the build's compile commands
# they take a few minutes on eight cores.
stage "static checks"
./scripts/check_tidy.sh --all

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Every peer the tests use was installed above: one that is missing now is
# a broken environment, and its tests fail instead of skipping.
export KESTRIUM_REQUIRE_PEERS=1
stage "ASan suites"
(cd build/asan && ctest --output-on-failure -j"$JOBS" --timeout 600)

# The threaded suites again under ThreadSanitizer, in a Clang build of their
# own (which also checks the lock annotations).
stage "TSan build"
mapfile -t args < <(configure_args build/tsan)
CC=clang-14 CXX=clang++-14 cmake -S . -B build/tsan "${args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRIUM_TSAN=ON -DKESTRIUM_BENCH=OFF >/dev/null
TSAN_TARGETS=$(cd build/asan && ctest -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build build/tsan -j"$JOBS" --target $TSAN_TARGETS
stage "TSan suites"
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
   ctest --output-on-failure -j"$JOBS" -L tsan --timeout 600)

stage fuzz
./fuzz/run_fuzzers.sh "$ROOT/build/fuzz" 20
