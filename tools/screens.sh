#!/usr/bin/env bash
# Renders the window's screens to pictures in .cache/screens (Qt's offscreen
# platform: no display needed), to look at after every change of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-.cache/screens}"
cmake --preset default >/dev/null
cmake --build --preset default --target desktop_screens
LANG=C.UTF-8 ./build/tests/desktop/desktop_screens "$out"
