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
SIDE_PID=""
stage_table() {
  local status=$? row name secs result log
  stage_end "$([ $status -eq 0 ] && echo ok || echo FAILED)"
  # Stopped before the side stages were waited for: they go, and what they
  # had finished is shown.
  if [ -n "$SIDE_PID" ]; then
    kill -- -"$SIDE_PID" 2>/dev/null || true
    wait "$SIDE_PID" 2>/dev/null || true
    if [ -f "$SIDE/stages" ]; then
      while IFS='|' read -r name secs result log; do
        STAGES+=("$name (beside)|$secs|$result")
      done <"$SIDE/stages"
    fi
  fi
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
# Stopped by a signal: the table says so.
trap 'exit 130' INT
trap 'exit 143' TERM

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

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Every peer the tests use was installed above: one that is missing now is
# a broken environment, and its tests fail instead of skipping.
export KESTRIUM_REQUIRE_PEERS=1

# The static checks (on every source, with the build's compile commands),
# the ThreadSanitizer build of the threaded suites (a Clang build of its
# own, which also checks the lock annotations) and the fuzz build run
# beside the ASan suites, one after the other at the lowest priority: they
# take the CPU that the suites leave while they wait on the real clock and
# on their peers, and give it back whenever a suite wants it, so that the
# real-time tests see no more load than alone. Each keeps its log and its
# time for the table; they run in a process group of their own, which goes
# if the script stops early.
SIDE=$ROOT/build/side
rm -rf "$SIDE"
mkdir -p "$SIDE"
side_stage() { # NAME LOG COMMAND...
  local name=$1 log=$SIDE/$2 start=$SECONDS rc=0
  shift 2
  "$@" >"$log" 2>&1 || rc=$?
  echo "$name|$((SECONDS - start))|$([ $rc -eq 0 ] && echo ok || echo FAILED)|$log" >>"$SIDE/stages"
}
build_tsan() {
  local args targets
  mapfile -t args < <(configure_args build/tsan)
  CC=clang-14 CXX=clang++-14 cmake -S . -B build/tsan "${args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRIUM_TSAN=ON -DKESTRIUM_BENCH=OFF >/dev/null
  # A suite run in parts is <program>/<part>.
  targets=$(cd build/asan && ctest -N -L tsan |
    sed -n 's/^ *Test *#[0-9]*: \([^/]*\).*/\1/p' | sort -u)
  cmake --build build/tsan -j"$JOBS" --target $targets
}
# ctest starts the longest suites first when it knows their times from an
# earlier run, so that none of them is left alone at the end: the times
# are kept beside the compiler cache, for a fresh clone too.
COSTS=$KESTRIUM_CACHE_DIR/ctest
mkdir -p "$COSTS"
ctest_costs() { # in|out BUILD NAME
  local tree=$2/Testing/Temporary/CTestCostData.txt
  if [ "$1" = in ] && [ -f "$COSTS/$3.txt" ] && [ ! -f "$tree" ]; then
    mkdir -p "$(dirname "$tree")"
    cp "$COSTS/$3.txt" "$tree"
  elif [ "$1" = out ] && [ -f "$tree" ]; then
    cp "$tree" "$COSTS/$3.txt.$$" && mv "$COSTS/$3.txt.$$" "$COSTS/$3.txt"
  fi
}

set -m
(
  renice -n 19 -p $BASHPID >/dev/null
  side_stage "static checks" tidy.log ./scripts/check_tidy.sh --all
  side_stage "TSan build" tsan-build.log build_tsan
  side_stage "fuzz build" fuzz-build.log ./fuzz/run_fuzzers.sh "$ROOT/build/fuzz" 0
) </dev/null &
SIDE_PID=$!
set +m

stage "ASan suites"
ctest_costs in build/asan asan
status=0
(cd build/asan && ctest --output-on-failure -j"$JOBS" --timeout 600) || status=$?
ctest_costs out build/asan asan
[ $status -eq 0 ]

# What the builds beside the suites had left, then their results. No suite
# runs now, so they go back to the normal priority: beside other work on a
# busy machine the lowest one leaves them next to nothing. (Only root may
# raise a priority again; anyone else's stay low.)
stage "rest of the side builds"
renice -n 0 -g "$SIDE_PID" >/dev/null 2>&1 || true
wait "$SIDE_PID" || true
SIDE_PID=""
stage_end ok
side_failed=0
while IFS='|' read -r name secs result log; do
  STAGES+=("$name (beside)|$secs|$result")
  if [ "$result" != ok ]; then
    echo "=== $name FAILED:"
    tail -n 200 "$log"
    side_failed=1
  fi
done <"$SIDE/stages"
grep -h "^tidy:" "$SIDE/tidy.log" || true
[ $side_failed -eq 0 ]

stage "TSan suites"
ctest_costs in build/tsan tsan
status=0
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
   ctest --output-on-failure -j"$JOBS" -L tsan --timeout 600) || status=$?
ctest_costs out build/tsan tsan
[ $status -eq 0 ]

stage "fuzz runs"
./fuzz/run_fuzzers.sh "$ROOT/build/fuzz" 20
