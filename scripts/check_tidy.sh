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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/logs
mkdir "$out"

# A source that passed with the same content, headers, compile command,
# checks and clang-tidy is not checked again: the record of such sources
# is kept beside the compiler cache (scripts/build_env.sh), one empty file
# a key (scripts/tidy_keys.py), and what no run used for 30 days goes.
. "$ROOT/scripts/build_env.sh"
cache=$KESTRIUM_CACHE_DIR/tidy
mkdir -p "$cache"
find "$cache" -type f -mtime +30 -delete 2>/dev/null || true
{
  "$CLANG_TIDY" --version
  find "$ROOT" -name .clang-tidy -not -path "$ROOT/build/*" | sort |
    while read -r f; do echo "${f#"$ROOT"/}"; cat "$f"; done
  echo "$dirs"
} >"$work/salt"
declare -A key_of=()
while IFS=$'\t' read -r key src; do
  key_of[$src]=$key
done < <(python3 "$ROOT/scripts/tidy_keys.py" "$DB" "$ROOT" "$work/salt" "${files[@]}")
todo=()
for f in "${files[@]}"; do
  key=${key_of[$f]:-}
  if [ -n "$key" ] && [ -e "$cache/$key" ]; then
    touch "$cache/$key"
  else
    todo+=("$f")
  fi
done
echo "tidy: ${#files[@]} sources, $((${#files[@]} - ${#todo[@]})) unchanged since a clean pass"
if [ ${#todo[@]} -eq 0 ]; then
  exit 0
fi

# One log a source, named after it, so that a clean one can be recorded.
printf '%s\0' "${todo[@]}" |
  xargs -0 -n 1 -P "$(nproc)" sh -c '
    log="$4/$(printf %s "$5" | tr / %)"
    "$0" -p "$1" --quiet --header-filter="^$2/($3)/" "$5" >"$log" 2>&1 ||
      echo "clang-tidy: exit $?" >>"$log"
  ' "$CLANG_TIDY" "$BUILD" "$ROOT" "$dirs" "$out"
for f in "${todo[@]}"; do
  key=${key_of[$f]:-}
  log="$out/$(printf %s "$f" | tr / %)"
  if [ -n "$key" ] && [ -f "$log" ] &&
     ! grep -qE '^[^ ]+:[0-9]+:[0-9]+: (warning|error):|^clang-tidy: exit|: (error|fatal error):|Stack dump' "$log"; then
    touch "$cache/$key"
  fi
done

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
