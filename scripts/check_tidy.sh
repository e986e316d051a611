#!/usr/bin/env bash
# Runs the checks of .clang-tidy (clang-tidy-14) with the compile commands of
# a build (the ASan build by default; the build must have run, since some
# sources include headers it generates).
# Usage: check_tidy.sh           the sources changed against the merge base
#                                with origin/main or main (every source when
#                                there is neither), and the sources that
#                                include a changed header
#        check_tidy.sh --all     every source of the build
#        check_tidy.sh FILE...   the sources named
# Exits 1 when a check warns; each warning is shown once, however many
# sources include the header it is in.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
CLANG_TIDY=${CLANG_TIDY:-clang-tidy-14}
BUILD=${KESTRIUM_TIDY_BUILD:-$ROOT/build/asan}
DB=$BUILD/compile_commands.json

if ! command -v "$CLANG_TIDY" >/dev/null; then
  echo "tidy: $CLANG_TIDY not found (scripts/deps.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$DB" ]; then
  echo "tidy: $DB is missing: configure and build $BUILD first" >&2
  exit 2
fi

# Every source the build compiles, once (shared/ is compiled into every
# library), without what the build generates.
mapfile -t all < <(python3 - "$DB" "$ROOT" <<'EOF'
import json, os, sys
db, root = sys.argv[1], os.path.realpath(sys.argv[2])
seen = set()
for entry in json.load(open(db)):
    f = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(f, root)
    # The layer probes are meant not to compile with most include paths.
    if rel.startswith("..") or rel.startswith("build") or rel.startswith("tests/layers/"):
        continue
    seen.add(rel)
print("\n".join(sorted(seen)))
EOF
)

changed_files() {
  local base=""
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref") && break
    fi
  done
  if [ -z "$base" ]; then
    printf '%s\n' "${all[@]}"
    return
  fi
  local changed headers
  changed=$({ git diff --name-only --diff-filter=d "$base" --
              git ls-files --others --exclude-standard; } | sort -u)
  # A source that includes a changed header (by its path or its name).
  headers=$({ grep -E '\.(h|inc)$' <<<"$changed" || true; } |
              xargs -r -n1 basename |
              sed 's/[.]/[.]/g' | paste -sd '|' -)
  {
    printf '%s\n' "${all[@]}" | grep -xF -f <(printf '%s\n' "$changed") || true
    if [ -n "$headers" ]; then
      printf '%s\0' "${all[@]}" |
        xargs -0 grep -lE "#include \"([^\"]*/)?($headers)\"" || true
    fi
  } | sort -u
}

case "${1:-}" in
  --all) files=("${all[@]}") ;;
  "") mapfile -t files < <(changed_files) ;;
  -*) echo "usage: $0 [--all | FILE...]" >&2; exit 2 ;;
  *) files=("$@") ;;
esac
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no source changed"
  exit 0
fi

# Warnings in our own headers count; those of Qt, GoogleTest and the
# system do not.
dirs="bench|capture|encoder|fuzz|include|port|property|protocol|shared|simdevice|solutions|tests"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "tidy: ${#files[@]} sources"
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c '
    "$0" -p "$1" --quiet --header-filter="^$2/($3)/" "$5" \
      >"$(mktemp -p "$4")" 2>&1 || true
  ' "$CLANG_TIDY" "$BUILD" "$ROOT" "$dirs" "$out"

# A diagnostic is its "file:line:col: warning|error:" line and the lines up
# to the next one; the same diagnostic from several sources is shown once.
report=$(cat "$out"/* | awk '
  /^[^ ]+:[0-9]+:[0-9]+: (warning|error): / {
    keep = !($0 in seen); seen[$0] = 1; if (keep) n++
  }
  /^[^ ]+:[0-9]+:[0-9]+: note: / && !keep { next }
  /^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/ { next }
  /^Suppressed [0-9]+ warnings/ || /^Use -header-filter/ { next }
  keep { print }
  END { exit n > 0 ? 3 : 0 }
') && status=0 || status=$?
if [ $status -eq 3 ]; then
  printf '%s\n' "$report"
  echo "tidy: the checks above failed; fix the code (see CONTRIBUTING.md)," \
       "then run scripts/check_tidy.sh FILE to check a source again"
  exit 1
fi
# clang-tidy printing something other than warnings means it could not
# check a source (a compile error, a crash).
if grep -qE ': (error|fatal error):|Stack dump' "$out"/*; then
  cat "$out"/*
  exit 2
fi
