#!/usr/bin/env bash
# Checks that every C++ file of the tree is laid out as .clang-format says.
# Usage: check_format.sh          lists the files that differ, exits 1 if any
#        check_format.sh --fix    rewrites them in place
# The files are those git knows of plus new ones not yet added (ignored ones
# left out); test data is not ours to lay out.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT not found (scripts/deps.sh installs it)" >&2
  exit 2
fi

mapfile -d '' files < <(
  git ls-files -z --cached --others --exclude-standard -- \
      '*.cpp' '*.h' '*.inc' '*.c' ':(exclude,glob)tests/**/data/**' |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done)

if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi

# The layer rule: a source sees its own folder, include/ and port/ (and what
# CONTRIBUTING.md names), each header by its path from there. A relative
# include that climbs with "../" builds whatever folder it reaches, past
# the include path the build gives the target, so it is refused here.
climbing=$(printf '%s\0' "${files[@]}" |
  xargs -0 grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\./' || true)
if [ -n "$climbing" ]; then
  echo "layout: these includes climb out of their folder with \"../\":"
  printf '%s\n' "$climbing" | sed 's/^/  /'
  echo "layout: each layer includes only its own folder, include/ and port/, by"
  echo "layout: the header's path from there (CONTRIBUTING.md, \"What each may"
  echo "layout: include\"); a header of another layer is not for this one to see"
  exit 1
fi

if [ $fix -eq 1 ]; then
  printf '%s\0' "${files[@]}" |
    xargs -0 -n 50 -P "$(nproc)" "$CLANG_FORMAT" -i --style=file
  exit 0
fi

# clang-format --dry-run warns at every place that differs, prefixed with
# the file's name. Each batch writes its names to a file of its own so
# that the parallel runs do not mix their lines.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! printf '%s\0' "${files[@]}" |
  xargs -0 -n 50 -P "$(nproc)" bash -c '
    set -o pipefail
    "$0" --dry-run --style=file "$@" 2>&1 >/dev/null |
      sed -n "s/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p" |
      sort -u >"$(mktemp -p "'"$out"'")"
  ' "$CLANG_FORMAT"; then
  echo "format: $CLANG_FORMAT failed (see above)" >&2
  exit 2
fi
bad=$(cat "$out"/* | sort -u)
if [ -n "$bad" ]; then
  echo "format: these files are not laid out as .clang-format says:"
  printf '%s\n' "$bad" | sed 's/^/  /'
  echo "format: run scripts/check_format.sh --fix, look at the change and commit it"
  exit 1
fi
