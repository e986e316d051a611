#!/usr/bin/env bash
# Installs what is missing, builds and starts Kestrium. With no capture
# hardware the program runs on the synthetic video device and tone input.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)"
exe=build/release/solutions/kestrium/kestrium
if [ ! -x "$exe" ]; then
  echo "The Kestrium program is not built yet: only the libraries are." >&2
  exit 1
fi
exec "$exe" "$@"
