#!/usr/bin/env bash
# Builds lanto and starts the service; on a desktop it also opens the window
# (closing the window leaves the service running for the TV; Ctrl+C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target lanto
lanto=./build/src/lanto
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$lanto" serve
fi
"$lanto" serve &
serve=$!
trap 'kill $serve 2>/dev/null' EXIT INT TERM
port=$(sed -n 's/^listen = ".*:\([0-9]*\)"$/\1/p' "${XDG_CONFIG_HOME:-$HOME/.config}/lanto/config.toml" 2>/dev/null || true)
"$lanto" ui "http://127.0.0.1:${port:-9200}" || true
wait $serve
