#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (ASan + UBSan) and runs each for
# a fixed time from its seed corpus. Usage: run_fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/fuzz}
SECONDS_EACH=${2:-20}

if ! ls "$ROOT"/fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  echo "fuzz: no targets yet"
  exit 0
fi

. "$ROOT/scripts/build_env.sh"
mapfile -t args < <(configure_args "$BUILD")
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD" "${args[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIUM_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzzers -j"$(nproc)"

status=0
for dir in "$ROOT"/fuzz/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  for exe in $(find "$BUILD/fuzz/$(basename "$dir")" -maxdepth 1 -type f -executable -name '*_fuzzer'); do
    name=$(basename "$exe")
    corpus="$ROOT/fuzz/corpus/$name"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    echo "fuzz: $name for ${SECONDS_EACH}s"
    if ! "$exe" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 \
         -print_final_stats=0 "$work" >"$work.log" 2>&1; then
      echo "fuzz: $name FAILED"
      tail -n 60 "$work.log"
      status=1
    fi
    rm -rf "$work" "$work.log"
  done
done
exit $status
