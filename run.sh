#!/usr/bin/env bash
# Installs what is missing, builds a release tree and starts Kestrium on the
# user's display. With no capture hardware the program runs on the synthetic
# video device and tone input. Arguments go to the program.
#
# With no display at all (DISPLAY and WAYLAND_DISPLAY empty) Kestrium runs
# headless instead: it records from the default devices into the storage
# folder, says where, and stops cleanly on Ctrl+C or on
# "kestrium -send-stop" from another terminal, leaving a finished MP4 file.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target kestrium
exe=build/release/solutions/kestrium/kestrium
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are empty): Kestrium runs headless and records." >&2
  QT_QPA_PLATFORM=offscreen exec "$exe" -autostart "$@"
fi
exec "$exe" "$@"
