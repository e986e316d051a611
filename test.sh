#!/usr/bin/env bash
# Installs what is missing, checks the layout, builds with AddressSanitizer
# and UndefinedBehaviorSanitizer, runs the static checks and every test,
# then runs each fuzz target briefly from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=$(nproc)

./scripts/deps.sh

# The layout first: it takes seconds and needs no build.
./scripts/check_format.sh

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIUM_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$JOBS"

# The static checks, on every source: with the build's compile commands
# they take a few minutes on eight cores.
./scripts/check_tidy.sh --all

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=0:detect_odr_violation=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Every peer the tests use was installed above: one that is missing now is
# a broken environment, and its tests fail instead of skipping.
export KESTRIUM_REQUIRE_PEERS=1
(cd build/asan && ctest --output-on-failure -j"$JOBS" --timeout 600)

# The threaded suites again under ThreadSanitizer, in a Clang build of their
# own (which also checks the lock annotations).
CC=clang-14 CXX=clang++-14 cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIUM_TSAN=ON \
  -DKESTRIUM_BENCH=OFF >/dev/null
TSAN_TARGETS=$(cd build/asan && ctest -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build build/tsan -j"$JOBS" --target $TSAN_TARGETS
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
   ctest --output-on-failure -j"$JOBS" -L tsan --timeout 600)

./fuzz/run_fuzzers.sh "$ROOT/build/fuzz" 20
