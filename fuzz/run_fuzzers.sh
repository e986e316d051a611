#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (ASan + UBSan) and runs each for
# a fixed time from its seed corpus. Usage: run_fuzzers.sh BUILD_DIR SECONDS
# (SECONDS 0 builds them and runs none).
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
if [ "$SECONDS_EACH" -eq 0 ]; then
  exit 0
fi

# Each target runs for its full time on a core of its own: as many at once
# as there are cores, since a libFuzzer run uses one.
fuzz_one() {
  local exe=$1 name work
  name=$(basename "$exe")
  work=$(mktemp -d)
  local corpus="$ROOT/fuzz/corpus/$name"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzz: $name for ${SECONDS_EACH}s"
  local rc=0
  "$exe" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 \
    -print_final_stats=0 "$work" >"$work.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    { echo "fuzz: $name FAILED"; tail -n 60 "$work.log"; }
  fi
  rm -rf "$work" "$work.log"
  return $rc
}

targets=()
for dir in "$ROOT"/fuzz/*/; do
  [ -f "$dir/CMakeLists.txt" ] || continue
  while IFS= read -r exe; do
    targets+=("$exe")
  done < <(find "$BUILD/fuzz/$(basename "$dir")" -maxdepth 1 -type f -executable -name '*_fuzzer' | sort)
done

status=0
running=0
for exe in "${targets[@]}"; do
  if [ $running -ge "$(nproc)" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$exe" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
